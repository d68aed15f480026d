/*
 * Builds a program's resource section from a list of resources. It sorts them by type, name and
 * language, groups equal keys into runs, and works out every size before filling a zero-filled
 * buffer. The layout is the three levels of directory tables breadth first, then 16-byte data
 * entries, then length-prefixed name strings, then the data at 8-byte alignment. Data entries hold
 * addresses offset by sectionRva. A resource with null data gets no bytes, and its entry points at
 * the section's end.
 */
#include "PeResources.h"

namespace
{
    // The high bit marks an entry that leads to a subdirectory, and also a name given as a string
    // offset.
    constexpr juce::uint32 subdirectoryFlag = 0x80000000u;
    constexpr size_t dataEntrySize = 16;

    /** A run of sorted resources that share their keys up to some level. */
    struct Run
    {
        size_t first = 0, count = 0;
    };

    // Relies on sorted input: consecutive resources with equal keys at level form one run, e.g.
    // types A, A, B inside run { 0, 3 } give { 0, 2 } and { 2, 1 }.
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

    // A 16-byte header plus 8 bytes per entry, e.g. 3 entries take 40 bytes.
    size_t tableSize (size_t entries) noexcept             { return 16 + 8 * entries; }
    // A length word plus two bytes per unit, so a 4-unit name takes 10 bytes; numbered IDs take
    // none.
    size_t stringSize (const ResourceId& id) noexcept      { return id.named ? 2 + 2 * id.name.size() : 0; }
    size_t align8 (size_t n) noexcept                      { return (size_t) Pe::alignUp (n, 8); }
}

juce::MemoryBlock layOutResourceSection (std::vector<PeResource> resources, juce::uint32 sectionRva)
{
    // Stable, so resources with equal keys keep their input order.
    std::stable_sort (resources.begin(), resources.end(), [] (const PeResource& a, const PeResource& b)
    {
        for (int level = 0; level < 3; ++level)
            if (auto c = ResourceId::compare (a.key (level), b.key (level)))
                return c < 0;

        return false;
    });

    // Tables breadth first, as resource compilers write them: the root, every type's
    // table, every name's table; then the data entries, the strings and the data.
    auto types = split (resources, { 0, resources.size() }, 0);
    std::vector<std::vector<Run>> namesOfType;
    // tablesEnd sums the root, every type's table and every name's table, which is where the data
    // entries start.
    size_t tablesEnd = tableSize (types.size()), stringsSize = 0;

    for (auto& t : types)
    {
        namesOfType.push_back (split (resources, t, 1));
        tablesEnd += tableSize (namesOfType.back().size());
        stringsSize += stringSize (resources[t.first].type);

        for (auto& n : namesOfType.back())
        {
            tablesEnd += tableSize (n.count);
            stringsSize += stringSize (resources[n.first].name);
        }
    }

    // Named languages need strings too; their order here does not matter, only the total.
    for (auto& r : resources)
        stringsSize += stringSize (r.language);

    const size_t dataEntries = tablesEnd;
    size_t nextString = dataEntries + dataEntrySize * resources.size();
    std::vector<size_t> dataOffsets;
    // The data starts at the first multiple of 8 after the strings.
    size_t end = align8 (nextString + stringsSize);

    for (auto& r : resources)
    {
        dataOffsets.push_back (end);
        // A resource without data does not advance end, so its bytes take no room.
        end = r.data != nullptr ? align8 (end + (size_t) r.size) : end;
    }

    // The resource without bytes goes after all the others, where the caller appends it.
    for (size_t i = 0; i < resources.size(); ++i)
        if (resources[i].data == nullptr)
            dataOffsets[i] = end;

    // Zero-filled, so the header words left unwritten (offsets 0 to 11) and all padding stay zero.
    juce::MemoryBlock section (end, true);
    auto bytes = static_cast<juce::uint8*> (section.getData());

    auto putTable = [&] (size_t at, const std::vector<std::pair<const ResourceId*, juce::uint32>>& entries)
    {
        // Named entries are counted at offset 12 and numbered ones at 14.
        auto named = (juce::uint16) std::count_if (entries.begin(), entries.end(), [] (auto& e) { return e.first->named; });
        Pe::write16 (bytes + at + 12, named);
        Pe::write16 (bytes + at + 14, (juce::uint16) (entries.size() - named));

        for (size_t i = 0; i < entries.size(); ++i)
        {
            auto& id = *entries[i].first;
            auto entry = bytes + at + 16 + 8 * i;
            // A name's offset is from the section start, because nextString counts from there.
            Pe::write32 (entry, id.named ? subdirectoryFlag | (juce::uint32) nextString : id.number);
            Pe::write32 (entry + 4, entries[i].second);

            if (id.named)
            {
                // Strings are placed in the order the tables are written, so nextString ends
                // exactly at stringsSize past the data entries.
                Pe::write16 (bytes + nextString, (juce::uint16) id.name.size());

                for (size_t c = 0; c < id.name.size(); ++c)
                    Pe::write16 (bytes + nextString + 2 + 2 * c, (juce::uint16) id.name[c]);

                nextString += stringSize (id);
            }
        }
    };

    std::vector<std::pair<const ResourceId*, juce::uint32>> entries;
    // Second-level tables follow the root directly, and third-level ones follow all of those.
    size_t nextTable = tableSize (types.size());

    for (size_t t = 0; t < types.size(); ++t)
    {
        entries.push_back ({ &resources[types[t].first].type, subdirectoryFlag | (juce::uint32) nextTable });
        nextTable += tableSize (namesOfType[t].size());
    }

    putTable (0, entries);
    size_t table = tableSize (types.size());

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

    for (size_t i = 0; i < resources.size(); ++i)
    {
        auto entry = bytes + dataEntries + dataEntrySize * i;
        // Each entry holds the address (sectionRva plus the offset), the size and the code page;
        // its last four bytes stay zero.
        Pe::write32 (entry, sectionRva + (juce::uint32) dataOffsets[i]);
        Pe::write32 (entry + 4, (juce::uint32) resources[i].size);
        Pe::write32 (entry + 8, resources[i].codePage);

        // Bytes are copied only when there are some; a null-data resource keeps just its entry.
        if (resources[i].data != nullptr && resources[i].size > 0)
            std::memcpy (bytes + dataOffsets[i], resources[i].data, (size_t) resources[i].size);
    }

    return section;
}
