/*
 * Builds a resource section from a list of resources. They are sorted by their type, name and
 * language keys and split into runs at each level. SectionLayout then measures the three levels of
 * tables and their strings, gives each distinct data buffer one offset, and writes tables,
 * strings, data entries and data. measureTables, placeData and write must run in that order, since
 * each uses offsets the one before it worked out. A resource with null data gets an offset past
 * every written byte: the block covers only writtenSize, and the caller appends that resource's
 * bytes.
 */
#include "PeResources.h"

#include <map>

namespace
{
    // On an entry's second field this flag marks a subdirectory. On its first field it marks a
    // name string's offset.
    constexpr juce::uint32 subdirectoryFlag = 0x80000000u;
    constexpr juce::uint64 dataEntrySize = 16;
    constexpr juce::uint64 maxTableEntries = 65535;     // each of a table's two counts is 16 bits

    /** A run of sorted resources that share their keys up to some level. */
    struct Run
    {
        size_t first = 0, count = 0;
    };

    using TableEntries = std::vector<std::pair<const ResourceId*, juce::uint32>>;

    // Resources are sorted, so equal keys are adjacent. Types 3, 3 and 14 give runs {0, 2} and {2,
    // 1}.
    std::vector<Run> split (const std::vector<PeResource>& resources, Run run, int level)
    {
        std::vector<Run> runs;

        for (auto i = run.first; i < run.first + run.count; ++i)
        {
            if (runs.empty() || ! (resources[i].key (level) == resources[runs.back().first].key (level)))
                runs.push_back ({ i, 0 });

            ++runs.back().count;
        }

        return runs;
    }

    // A 16-byte header, then 8 bytes an entry, so three entries take 40.
    juce::uint64 tableSize (juce::uint64 entries) noexcept       { return 16 + 8 * entries; }
    // A length word plus UTF-16 units, so "ICON" takes 10. A numbered id stores no string.
    juce::uint64 stringSize (const ResourceId& id) noexcept      { return id.named ? 2 + 2 * (juce::uint64) id.name.size() : 0; }
    juce::uint64 align8 (juce::uint64 n) noexcept                { return Pe::alignUp (n, 8); }

    /** True when a table of these entries has at most 65,535 named and 65,535 numbered ones. */
    template <typename Entries, typename IdOf>
    bool countsFit (const Entries& entries, IdOf&& idOf)
    {
        juce::uint64 named = 0;

        for (auto& e : entries)
            named += idOf (e).named ? 1 : 0;

        return named <= maxTableEntries && entries.size() - named <= maxTableEntries;
    }

    /** Where everything of a resource section goes: the tables breadth first, as resource
        compilers write them (the root, every type's table, every name's table), then the
        data entries, the strings and the data.
    */
    class SectionLayout
    {
    public:
        explicit SectionLayout (std::vector<PeResource> sorted) : resources (std::move (sorted)) {}

        /** Sizes the tables and strings; fails when a table would have too many entries. */
        juce::Result measureTables()
        {
            // Level 0 is the root table: one entry per type.
            types = split (resources, { 0, resources.size() }, 0);
            tablesEnd = tableSize (types.size());
            bool fits = countsFit (types, [&] (const Run& t) -> const ResourceId& { return resources[t.first].type; });

            for (auto& t : types)
            {
                namesOfType.push_back (split (resources, t, 1));
                tablesEnd += tableSize (namesOfType.back().size());
                stringsSize += stringSize (resources[t.first].type);
                fits = fits && countsFit (namesOfType.back(), [&] (const Run& n) -> const ResourceId& { return resources[n.first].name; });

                for (auto& n : namesOfType.back())
                {
                    // One language table per name run, with one entry per resource in it.
                    tablesEnd += tableSize (n.count);
                    stringsSize += stringSize (resources[n.first].name);
                }
            }

            // Named language ids need strings too, though no table entry counted them above.
            for (auto& r : resources)
                stringsSize += stringSize (r.language);

            return fits ? juce::Result::ok() : juce::Result::fail ("would have more than 65535 entries in one resource table");
        }

        /** Gives each resource its data's offset. Bytes that several resources share are laid
            out once; the resource without bytes goes after all the others, where the caller
            appends it.
        */
        void placeData()
        {
            // Data entries follow the tables and strings follow the data entries. Data starts
            // 8-aligned after the strings.
            dataEntries = tablesEnd;
            nextString = dataEntries + dataEntrySize * resources.size();
            std::map<std::pair<const void*, juce::uint64>, juce::uint64> placed;
            end = align8 (nextString + stringsSize);

            for (auto& r : resources)
            {
                // The key is pointer and size together: the same pointer with a different size
                // gets its own copy. emplace keeps the first offset, so later sharers reuse it.
                auto at = placed.emplace (std::make_pair (r.data, r.size), end);
                dataOffsets.push_back (at.first->second);
                copiesData.push_back (r.data != nullptr && at.second);

                if (r.data != nullptr && at.second)
                    end = align8 (end + r.size);

                // Its size counts in totalSize but not in writtenSize, because its bytes are not
                // written here.
                if (r.data == nullptr)
                    unwritten = r.size;
            }

            // In the loop, a null-data resource took whatever end was then. Here it moves past all
            // the data laid out after it.
            for (size_t i = 0; i < resources.size(); ++i)
                if (resources[i].data == nullptr)
                    dataOffsets[i] = end;
        }

        juce::uint64 writtenSize() const noexcept      { return end; }
        juce::uint64 totalSize() const noexcept        { return end + unwritten; }

        void write (juce::uint8* sectionBytes, juce::uint32 sectionRva)
        {
            bytes = sectionBytes;
            writeTables();
            writeDataEntries (sectionRva);
        }

    private:
        void writeTables()
        {
            TableEntries entries;
            // The first type's name table comes straight after the root table.
            juce::uint64 nextTable = tableSize (types.size());

            for (size_t t = 0; t < types.size(); ++t)
            {
                entries.push_back ({ &resources[types[t].first].type, subdirectoryFlag | (juce::uint32) nextTable });
                nextTable += tableSize (namesOfType[t].size());
            }

            putTable (0, entries);
            // table tracks where the next table is written. It must advance in the same
            // breadth-first order in which nextTable handed out the offsets above.
            juce::uint64 table = tableSize (types.size());

            for (auto& names : namesOfType)
            {
                entries.clear();

                for (auto& n : names)
                {
                    entries.push_back ({ &resources[n.first].name, subdirectoryFlag | (juce::uint32) nextTable });
                    nextTable += tableSize (n.count);
                }

                putTable (table, entries);
                table += tableSize (names.size());
            }

            for (auto& names : namesOfType)
            {
                for (auto& n : names)
                {
                    entries.clear();

                    for (auto i = n.first; i < n.first + n.count; ++i)
                        entries.push_back ({ &resources[i].language, (juce::uint32) (dataEntries + dataEntrySize * i) });

                    putTable (table, entries);
                    table += tableSize (n.count);
                }
            }
        }

        /** One table's header counts and entries; a named entry's string goes after the
            strings written so far.
        */
        void putTable (juce::uint64 at, const TableEntries& entries)
        {
            // measureTables checked that each table has at most 65,535 named and 65,535 numbered
            // entries, so both counts fit 16 bits.
            auto named = (juce::uint16) std::count_if (entries.begin(), entries.end(), [] (auto& e) { return e.first->named; });
            Pe::write16 (bytes + at + 12, named);
            Pe::write16 (bytes + at + 14, (juce::uint16) (entries.size() - named));

            for (size_t i = 0; i < entries.size(); ++i)
            {
                auto& id = *entries[i].first;
                auto entry = bytes + at + 16 + 8 * i;
                // Strings are written in the order the tables are written, starting where
                // placeData put nextString.
                Pe::write32 (entry, id.named ? subdirectoryFlag | (juce::uint32) nextString : id.number);
                Pe::write32 (entry + 4, entries[i].second);

                if (id.named)
                {
                    Pe::write16 (bytes + nextString, (juce::uint16) id.name.size());

                    for (size_t c = 0; c < id.name.size(); ++c)
                        Pe::write16 (bytes + nextString + 2 + 2 * c, (juce::uint16) id.name[c]);

                    nextString += stringSize (id);
                }
            }
        }

        void writeDataEntries (juce::uint32 sectionRva)
        {
            for (size_t i = 0; i < resources.size(); ++i)
            {
                auto entry = bytes + dataEntries + dataEntrySize * i;
                // A data entry holds the data's RVA, its size and its code page. The fourth field
                // stays zero from the zero-filled block.
                Pe::write32 (entry, sectionRva + (juce::uint32) dataOffsets[i]);
                Pe::write32 (entry + 4, (juce::uint32) resources[i].size);
                Pe::write32 (entry + 8, resources[i].codePage);

                // Only the first resource of a shared buffer copies it, and a null-data resource
                // never does.
                if (copiesData[i] && resources[i].size > 0)
                    std::memcpy (bytes + dataOffsets[i], resources[i].data, (size_t) resources[i].size);
            }
        }

        std::vector<PeResource> resources;
        std::vector<Run> types;
        std::vector<std::vector<Run>> namesOfType;
        juce::uint64 tablesEnd = 0, stringsSize = 0, dataEntries = 0, nextString = 0, end = 0, unwritten = 0;
        std::vector<juce::uint64> dataOffsets;
        std::vector<bool> copiesData;
        juce::uint8* bytes = nullptr;
    };

    void sortByKeys (std::vector<PeResource>& resources)
    {
        // A stable sort keeps resources with equal keys in the order they were given.
        std::stable_sort (resources.begin(), resources.end(), [] (const PeResource& a, const PeResource& b)
        {
            for (int level = 0; level < 3; ++level)
                if (auto c = ResourceId::compare (a.key (level), b.key (level)))
                    return c < 0;

            return false;
        });
    }
}

juce::Result layOutResourceSection (std::vector<PeResource> resources, juce::uint32 sectionRva, juce::uint64 maxSize,
                                    juce::MemoryBlock& section)
{
    if (resources.size() > maxResources)
        return juce::Result::fail ("would have " + juce::String ((juce::int64) resources.size()) + " resources, more than the "
                                   + juce::String ((int) maxResources) + " that a launcher may have");

    sortByKeys (resources);
    SectionLayout layout (std::move (resources));

    if (auto measured = layout.measureTables(); measured.failed())
        return measured;

    layout.placeData();

    // The sum is 64-bit, so it cannot wrap. Data entries store RVAs in 32 bits, so the section's
    // end must fit in them.
    if (layout.totalSize() > maxSize || sectionRva + layout.totalSize() > 0xffffffffu)
        return juce::Result::fail ("would have a resource section of " + juce::String ((juce::int64) layout.totalSize())
                                   + " bytes, more than a 32-bit image can hold");

    // The block is zero-filled, so alignment padding and the tables' unset fields are zero. It
    // excludes the appended resource.
    section.setSize ((size_t) layout.writtenSize(), true);
    layout.write (static_cast<juce::uint8*> (section.getData()), sectionRva);
    return juce::Result::ok();
}
