#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>
#include <vector>

/** The strings every text cell of a package's database refers to by number: a pool of
    lengths, and the strings' bytes one after another in the database's code page, which
    the pool's first entry names.
*/
class StringPool
{
public:
    /** Reads the pool's entries and keeps the strings' bytes. Fails when the code page cannot
        be converted here or the entries do not fit the strings; the work and the memory are
        bounded by the two streams' sizes.
    */
    juce::Result load (const juce::MemoryBlock& pool, juce::MemoryBlock stringBytes);

    /** A failure when there is no string of that number. */
    juce::Result check (juce::uint32 id) const;

    /** The string a cell refers to, or a failure when there is none of that number. */
    juce::Result get (juce::uint32 id, juce::String& text) const;

    /** How many bytes a text cell takes in a table's stream: two, or three in a large pool. */
    size_t referenceSize = 2;

private:
    static constexpr juce::uint32 keptLength = 256;

    std::vector<juce::uint32> starts;       // where each string starts, and the last one ends
    mutable std::unordered_map<juce::uint32, juce::String> decoded;
    juce::MemoryBlock data;
    juce::uint32 codePage = 0;
};
