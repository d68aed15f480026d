// Whether a stub's resources can grow where they are, or a new section can hold them.

#include "ResourceRoom.h"

namespace
{
    constexpr size_t debugEntrySize = 28;
    constexpr juce::uint64 relocationPageSize = 4096;

    bool directoryPointsInto (const PeImage& image, int index, const PeSection& s)
    {
        auto d = image.directory (index);
        return index != Pe::securityDirectory && d.size != 0 && s.containsRva (d.address);
    }

    /** Calls f (entry, entrySize) on each record of a directory that lies in one
        section, until f returns true; true when it did, or when the records cannot be found.
    */
    template <typename Visit>
    bool anyRecord (const PeImage& image, int index, Visit&& f)
    {
        auto d = image.directory (index);
        auto range = image.rangeAt (d.address, d.size);

        if (d.size == 0)
            return false;

        if (! range)
            return true;

        auto p = image.bytes() + range->offset;

        for (juce::uint64 at = 0; at + 8 <= range->size;)
        {
            juce::uint64 step = 0;

            if (f (p + at, range->size - at, step) || step == 0)
                return true;

            at += step;
        }

        return false;
    }

    /** True when a base relocation patches the section, or when the relocations cannot be read. */
    bool relocationsPatch (const PeImage& image, const PeSection& s)
    {
        return anyRecord (image, Pe::relocationDirectory, [&s] (const juce::uint8* block, juce::uint64, juce::uint64& step)
        {
            const juce::uint64 page = Pe::read32 (block);
            step = Pe::read32 (block + 4) >= 8 ? Pe::read32 (block + 4) : 0;
            return page < (juce::uint64) s.virtualAddress + s.virtualExtent() && page + relocationPageSize > s.virtualAddress;
        });
    }

    /** True when nothing at run time holds an address inside the section, so that it can
        move: a discardable section (the base relocations, debug information) that only the
        relocation directory points into, that no relocation patches and no debug entry names.
    */
    bool isMovable (const PeImage& image, const PeSection& s)
    {
        if ((s.characteristics & Pe::discardable) == 0)
            return false;

        for (int d = 0; d < image.numberOfDirectories; ++d)
            if (d != Pe::relocationDirectory && directoryPointsInto (image, d, s))
                return false;

        auto named = anyRecord (image, Pe::debugDirectory, [&s] (const juce::uint8* entry, juce::uint64 left, juce::uint64& step)
        {
            step = debugEntrySize;
            auto address = left >= debugEntrySize ? Pe::read32 (entry + 20) : 0;
            auto pointer = left >= debugEntrySize ? Pe::read32 (entry + 24) : 0;
            return (address != 0 && s.containsRva (address)) || s.containsFileOffset (pointer);
        });

        return ! relocationsPatch (image, s) && ! named;
    }
}

bool canRebuildInPlace (const PeImage& stub, size_t resourceSection)
{
    auto& rsrc = stub.sections[resourceSection];

    if (stub.directory (Pe::resourceDirectory).address != rsrc.virtualAddress || relocationsPatch (stub, rsrc))
        return false;

    for (int d = 0; d < stub.numberOfDirectories; ++d)
        if (d != Pe::resourceDirectory && directoryPointsInto (stub, d, rsrc))
            return false;

    for (auto i = resourceSection + 1; i < stub.sections.size(); ++i)
        if (! isMovable (stub, stub.sections[i]))
            return false;

    return true;
}

bool hasRoomForSectionHeader (const PeImage& stub)
{
    const auto end = stub.sectionTable + (stub.sections.size() + 1) * Pe::sectionHeaderSize;
    juce::uint64 firstData = stub.sizeOfHeaders;

    for (auto& s : stub.sections)
        if (s.sizeOfRawData != 0)
            firstData = juce::jmin (firstData, (juce::uint64) s.pointerToRawData);

    auto slot = stub.bytes() + (end - Pe::sectionHeaderSize);
    return end <= firstData && std::all_of (slot, slot + Pe::sectionHeaderSize, [] (juce::uint8 b) { return b == 0; });
}
