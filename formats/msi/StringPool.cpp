#include "StringPool.h"
#include "BinaryReading.h"
#include "CodePageText.h"

using BinaryReading::damaged;
using BinaryReading::read16;
using BinaryReading::read32;

juce::Result StringPool::load (const juce::MemoryBlock& pool, juce::MemoryBlock stringBytes)
{
    data = std::move (stringBytes);
    auto p = static_cast<const juce::uint8*> (pool.getData());
    const size_t entries = pool.getSize() >= 4 ? pool.getSize() / 4 - 1 : 0;

    if (pool.getSize() >= 4)
    {
        // The top bit says that cells refer to strings with three bytes, not two.
        codePage = read32 (p) & 0x7fffffffu;
        referenceSize = (read32 (p) & 0x80000000u) != 0 ? 3 : 2;
    }

    // Every string would come out as nothing, which passes for a package without them.
    if (auto converts = checkCodePage (codePage); converts.failed())
        return juce::Result::fail ("uses code page " + juce::String (codePage) + ", which cannot be converted here ("
                                   + converts.getErrorMessage() + ")");

    // Four bytes a string, counted before anything is allocated: a pool of empty
    // entries costs no more than its own size again.
    if (data.getSize() > 0xffffffffu)
        return damaged ("its strings take more than 4 GiB");

    starts.clear();
    starts.reserve (entries + 2);
    starts.assign (2, 0);               // string 0 is the empty (null) one
    juce::uint64 offset = 0;

    for (size_t i = 0; i < entries;)
    {
        auto entry = p + 4 + 4 * i;
        juce::uint64 length = read16 (entry);

        // A string of 64 KiB or more has a zero length and, in the next entry, its
        // length's low and high words. Each entry pair still makes one string.
        if (length == 0 && read16 (entry + 2) != 0)
        {
            if (i + 1 >= entries)
                return damaged ("its string pool ends inside an entry");

            length = read32 (entry + 4);
            ++i;
        }

        if (offset + length > data.getSize())
            return damaged ("its string pool runs past its strings");

        offset += length;
        starts.push_back ((juce::uint32) offset);
        ++i;
    }

    return juce::Result::ok();
}

juce::Result StringPool::check (juce::uint32 id) const
{
    if ((size_t) id + 1 >= starts.size())
        return damaged ("a table refers to string " + juce::String (id) + " of "
                        + juce::String ((juce::uint64) starts.size() - 2));

    return juce::Result::ok();
}

juce::Result StringPool::get (juce::uint32 id, juce::String& text) const
{
    if (auto r = check (id); r.failed())
        return r;

    const auto offset = starts[id], length = starts[id + 1] - starts[id];
    auto bytes = static_cast<const char*> (data.getData()) + offset;

    // A short string costs less to decode again than to keep: millions of distinct
    // names would otherwise each keep a text and a map node.
    if (length < keptLength)
    {
        text = decodeCodePage (bytes, length, codePage);
        return juce::Result::ok();
    }

    // Every cell of a hostile package can name the same huge string: it is decoded
    // once, and all of them share that one text, so neither the time nor the memory
    // grows with the number of cells. What is kept is no more than the strings' bytes.
    auto cached = decoded.find (id);

    if (cached == decoded.end())
        cached = decoded.emplace (id, decodeCodePage (bytes, length, codePage)).first;

    text = cached->second;
    return juce::Result::ok();
}
