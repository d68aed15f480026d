/*
 * Reads the resource directory of a PE image into a flat list of resources, orders resource ids,
 * and finds a resource by type and name. readResources finds the section that holds the directory
 * and limits the tree to the bytes that this section and the held part of the image provide. It
 * then hands that range to TreeReader, which recurses from the root table through the type, name
 * and language levels. A single PeResource serves as the path: each level overwrites its key
 * before it descends, and a copy is appended at each data entry. On failure the output keeps
 * whatever resources were appended before the failure.
 */
#include "PeResources.h"
#include "BinaryReading.h"

#include <set>

namespace
{
    // In an entry's id or target, the high bit marks a name string or a subtable, and the low 31
    // bits are an offset from the root.
    constexpr juce::uint32 subdirectoryFlag = 0x80000000u;
    // A data entry holds an address, a size and a code page at 0, 4 and 8, followed by a fourth
    // 32-bit word.
    constexpr juce::uint64 dataEntrySize = 16;

    using BinaryReading::damaged;

    /** Walks the three levels of a resource tree (type, name, language), checking every
        offset against the bytes that follow the tree's root in its section.

        A tree that shares its tables, names or data can make a small file describe an
        enormous one, so the walk keeps three budgets, each the size of what the file holds:
        the entries it visits (a tree without sharing has no more than its section's bytes
        over 8), the name characters it reads and copies, and the distinct data it refers to.
    */
    class TreeReader
    {
    public:
        // Entries cost 8 bytes each, hence available / 8. Names may take twice the file's size in
        // UTF-16 bytes, and distinct data may take no more than the file's size.
        TreeReader (const PeImage& imageToUse, FileRange rootAndAfter, std::vector<PeResource>& output)
            : image (imageToUse), root (imageToUse.bytes() + rootAndAfter.offset), available (rootAndAfter.size),
              entriesLeft (rootAndAfter.size / 8), nameBytesLeft (2 * imageToUse.size()), dataBytesLeft (imageToUse.size()),
              resources (output)
        {
        }

        juce::Result readTable (juce::uint64 offset, int level, PeResource& path)
        {
            // A table header is 16 bytes, and its counts of named and numbered entries sit at 12
            // and 14.
            if (offset + 16 > available)
                return damaged ("its resource tree points outside its section");

            // The counts are summed in 64 bits so that they cannot wrap. For example, 3 named and
            // 5 numbered entries give 8 entries, which occupy bytes 16 to 80 past the table's
            // offset.
            const juce::uint64 count = (juce::uint64) Pe::read16 (root + offset + 12) + Pe::read16 (root + offset + 14);

            if (offset + 16 + 8 * count > available)
                return damaged ("its resource tree points outside its section");

            // Entries are charged when their table is read, so a table reached from two places is
            // paid for twice, and heavy sharing exhausts the budget.
            if (count > entriesLeft)
                return damaged ("its resource tree has more entries than its section holds (it shares its tables)");

            entriesLeft -= count;

            for (juce::uint64 i = 0; i < count; ++i)
            {
                auto entry = root + offset + 16 + 8 * i;
                auto target = Pe::read32 (entry + 4);
                // The id goes straight into the path's key for this level, overwriting whatever
                // the previous sibling left there.
                auto named = readId (Pe::read32 (entry), path.key (level));

                if (named.failed())
                    return named;

                // Levels 0 and 1 must point to subtables and level 2 must point to data entries. A
                // type entry without the flag, for example, fails here instead of being read as
                // data.
                if (((target & subdirectoryFlag) != 0) != (level < 2))
                    return damaged ("its resource tree is not three levels deep");

                // Level rises only to 2, so the recursion is at most three deep. The callee checks
                // the target offset against available.
                auto result = level < 2 ? readTable (target & ~subdirectoryFlag, level + 1, path)
                                        : readDataEntry (target, path);
                if (result.failed())
                    return result;
            }

            return juce::Result::ok();
        }

    private:
        juce::Result readId (juce::uint32 field, ResourceId& id)
        {
            if ((field & subdirectoryFlag) == 0)
            {
                id = ResourceId::of (field);
                return juce::Result::ok();
            }

            const juce::uint64 at = field & ~subdirectoryFlag;

            // A name is a 16-bit character count followed by that many UTF-16 units, and both the
            // count and the whole string must fit.
            if (at + 2 > available || at + 2 + 2 * (juce::uint64) Pe::read16 (root + at) > available)
                return damaged ("a resource name lies outside its section");

            // The name is charged before its string is allocated, so a long name referenced many
            // times is refused before memory is spent on it.
            if (! spendOnNames (Pe::read16 (root + at)))
                return namesTooLong();

            std::u16string name (Pe::read16 (root + at), u'\0');

            for (size_t i = 0; i < name.size(); ++i)
                name[i] = (char16_t) Pe::read16 (root + at + 2 + 2 * i);

            id = ResourceId::of (std::move (name));
            return juce::Result::ok();
        }

        juce::Result readDataEntry (juce::uint64 offset, PeResource& path)
        {
            if (offset + dataEntrySize > available)
                return damaged ("its resource tree points outside its section");

            // The size and code page are written into the path before the range check, so a
            // failure leaves them overwritten.
            path.size = Pe::read32 (root + offset + 4);
            path.codePage = Pe::read32 (root + offset + 8);
            // The first field is an address, not a file offset. rangeAt maps it with the claimed
            // size, and an empty result means the data is not in the file.
            auto range = image.rangeAt (Pe::read32 (root + offset), path.size);

            if (! range)
                return damaged ("a resource's data lies outside the file");

            if (resources.size() >= maxResources)
                return damaged ("it has more than " + juce::String ((int) maxResources) + " resources");

            // Only the first resource with a given offset and size is charged, so exact duplicates
            // cost nothing. Distinct but overlapping ranges each count, and their total past the
            // file's size is refused.
            if (dataSeen.insert ({ range->offset, range->size }).second)
            {
                if (range->size > dataBytesLeft)
                    return damaged ("its resources claim more data than the file holds (they overlap)");

                dataBytesLeft -= range->size;
            }

            // Every resource keeps a copy of its type's, name's and language's strings.
            if (! spendOnNames (path.type.name.size() + path.name.name.size() + path.language.name.size()))
                return namesTooLong();

            path.fileOffset = range->offset;
            // Data beyond the held part of the image gets a null pointer, while fileOffset still
            // records where that data lies.
            path.data = range->offset + range->size <= image.held() ? image.bytes() + range->offset : nullptr;
            // A copy of the path is stored, so later siblings that overwrite the keys leave this
            // resource unchanged.
            resources.push_back (path);
            return juce::Result::ok();
        }

        bool spendOnNames (juce::uint64 characters)
        {
            // Characters are UTF-16, so each one costs 2 bytes of the budget.
            if (2 * characters > nameBytesLeft)
                return false;

            nameBytesLeft -= 2 * characters;
            return true;
        }

        static juce::Result namesTooLong()
        {
            return damaged ("its resource names, as often as the tree uses them, would take more than the file holds");
        }

        const PeImage& image;
        const juce::uint8* root;
        juce::uint64 available, entriesLeft, nameBytesLeft, dataBytesLeft;
        std::set<std::pair<juce::uint64, juce::uint64>> dataSeen;
        std::vector<PeResource>& resources;
    };
}

//==============================================================================
int ResourceId::compare (const ResourceId& a, const ResourceId& b) noexcept
{
    // Named ids sort before numbered ones.
    if (a.named != b.named)
        return a.named ? -1 : 1;

    if (! a.named)
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);

    // Resource names are nearly always ASCII, which needs no trip through the C library.
    auto upper = [] (char16_t c) -> juce::juce_wchar
    {
        // ASCII is uppercased inline, and other characters go through JUCE.
        if (c < 128)
            return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;

        return juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c);
    };

    for (size_t i = 0; i < juce::jmin (a.name.size(), b.name.size()); ++i)
        if (upper (a.name[i]) != upper (b.name[i]))
            return upper (a.name[i]) < upper (b.name[i]) ? -1 : 1;

    // When one name is a case-insensitive prefix of the other, the shorter name sorts first.
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size() ? -1 : 1;

    // Names that match without regard to case are ordered by their raw code units, so distinct
    // names never compare equal. For example, "Icon" against "ICON" meets 'c' against 'C' and
    // returns 1.
    return a.name.compare (b.name) < 0 ? -1 : (a.name == b.name ? 0 : 1);
}

juce::Result readResources (const PeImage& image, std::vector<PeResource>& resources)
{
    resources.clear();
    auto directory = image.directory (Pe::resourceDirectory);
    auto section = image.sectionAt (directory.address);

    // A directory address that lies in no section gives a negative index.
    if (directory.size == 0 || section < 0)
        return juce::Result::fail ("has no resources, so it is not a launcher stub");

    auto& s = image.sections[(size_t) section];
    // This is the span from the directory to the end of the section's bytes, taking the smaller of
    // its virtual extent and raw size. It goes negative if the directory starts past them, and the
    // check below catches that.
    auto available = (juce::int64) juce::jmin (s.virtualExtent(), s.sizeOfRawData) - (juce::int64) (directory.address - s.virtualAddress);
    // A size of 0 maps only the tree's starting address to a file offset.
    auto root = image.rangeAt (directory.address, 0);

    // The root must hold at least one 16-byte table header.
    if (available < 16 || ! root)
        return damaged ("its resource tree lies outside the file");

    // Of an image that is held in part, the tree must lie in that part.
    if (root->offset >= image.held())
        return damaged ("its resource tree lies outside the part of the file that was read");

    // The tree is further limited to the bytes actually held, so that no read can leave memory.
    available = juce::jmin (available, (juce::int64) (image.held() - root->offset));

    PeResource path;
    // The walk starts at the root table, at offset 0 and level 0, with an empty path.
    return TreeReader (image, { root->offset, (juce::uint64) available }, resources).readTable (0, 0, path);
}

std::optional<PeResource> findResource (const std::vector<PeResource>& resources, const ResourceId& type, const ResourceId& name)
{
    // The search is linear and returns the first match in tree order, so the first language listed
    // wins.
    for (auto& r : resources)
        if (r.type == type && r.name == name)
            return r;

    return {};
}
