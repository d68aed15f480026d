#include "CompoundDirectory.h"
#include "BinaryReading.h"

namespace
{
    constexpr juce::uint32 noEntry = 0xffffffffu;
    constexpr size_t entrySize = 128;

    enum EntryType : juce::uint8 { streamEntry = 2, rootEntry = 5 };

    using BinaryReading::read16;
    using BinaryReading::read32;
}

void CompoundDirectory::read (const juce::MemoryBlock& bytes, int majorVersion)
{
    entries.clear();
    entries.resize (bytes.getSize() / entrySize);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto p = static_cast<const juce::uint8*> (bytes.getData()) + i * entrySize;
        auto& e = entries[i];
        const auto nameBytes = read16 (p + 64);

        if (nameBytes >= 2 && nameBytes <= 64 && nameBytes % 2 == 0)
            for (size_t c = 0; c + 1 < nameBytes / 2u; ++c)
                e.name += (char16_t) read16 (p + 2 * c);

        e.type = p[66];
        e.left = read32 (p + 68);
        e.right = read32 (p + 72);
        e.child = read32 (p + 76);
        e.start = read32 (p + 116);
        // Version 3 files have only 32-bit sizes; some writers leave garbage above them.
        e.size = majorVersion == 3 ? read32 (p + 120) : juce::ByteOrder::littleEndianInt64 (p + 120);
    }
}

bool CompoundDirectory::hasRoot() const noexcept
{
    return ! entries.empty() && entries[0].type == rootEntry;
}

int CompoundDirectory::findStream (const std::u16string& name) const
{
    // The root's children form a tree through their left and right siblings; a hostile one
    // may share or loop its branches, so each entry is visited once at most.
    std::vector<bool> visited (entries.size());
    std::vector<juce::uint32> pending;

    if (! entries.empty())
        pending.push_back (entries[0].child);

    while (! pending.empty())
    {
        const auto i = pending.back();
        pending.pop_back();

        if (i == noEntry || i >= entries.size() || visited[i])
            continue;

        visited[i] = true;

        if (entries[i].type == streamEntry && entries[i].name == name)
            return (int) i;

        pending.push_back (entries[i].left);
        pending.push_back (entries[i].right);
    }

    return -1;
}
