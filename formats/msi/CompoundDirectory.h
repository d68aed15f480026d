#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** A compound file's directory: an entry of 128 bytes for each storage and stream, the
    first being the root storage, whose children form a tree through their left and right
    siblings. What the entries say is kept as it is; CompoundFile checks it where it is used.
*/
class CompoundDirectory
{
public:
    struct Entry
    {
        std::u16string name;
        juce::uint8 type = 0;
        juce::uint32 left = 0, right = 0, child = 0, start = 0;
        juce::uint64 size = 0;
    };

    /** Reads the entries from the directory's sectors; a trailing part of an entry is left out. */
    void read (const juce::MemoryBlock& bytes, int majorVersion);

    /** Whether the first entry is a root storage, as every compound file's is. */
    bool hasRoot() const noexcept;

    /** The entry of the stream of that name among the root's children, or -1. */
    int findStream (const std::u16string& name) const;

    size_t size() const noexcept                                { return entries.size(); }
    const Entry& operator[] (size_t index) const noexcept       { return entries[index]; }

private:
    std::vector<Entry> entries;
};
