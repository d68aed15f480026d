/*
 * Converts a block of sixteen strings to and from its resource bytes. Encoding writes each string
 * as a 16-bit little-endian unit count followed by its UTF-16 units. Decoding walks the same
 * layout, checking each count against the bytes that remain.
 */
#include "StringTableResource.h"
#include "Utf16.h"

juce::Result encodeStringTableBlock (const StringTableBlock& strings, juce::MemoryBlock& block)
{
    juce::MemoryOutputStream out;

    for (auto& s : strings)
    {
        const auto units = Utf16::encode (s);

        // A longer string could not be stored in the 16-bit count written next.
        if (units.size() > StringTableResource::maxLength)
            return juce::Result::fail ("a text of " + juce::String (units.size()) + " characters is longer than a string resource can be");

        out.writeShort ((short) units.size());
        Utf16::write (out, units);
    }

    block = out.getMemoryBlock();
    return juce::Result::ok();
}

juce::Result decodeStringTableBlock (const void* data, size_t size, StringTableBlock& strings)
{
    auto bytes = static_cast<const juce::uint8*> (data);
    size_t at = 0;

    for (auto& s : strings)
    {
        // The count is read only when two bytes remain; otherwise it is 0, and the check below
        // fails on the position.
        const size_t length = at + 2 <= size ? juce::ByteOrder::littleEndianShort (bytes + at) : 0;

        // Dividing the bytes left by two, rather than doubling length, keeps the comparison from
        // overflowing. For example, with size 10 and at 4, the four bytes after the count hold at
        // most two units.
        if (at + 2 > size || length > (size - at - 2) / 2)
            return juce::Result::fail ("is cut short: its strings run past its end");

        s = Utf16::decode (bytes + at + 2, length);
        // An empty string takes only its 2-byte count, so sixteen of them make a 32-byte block.
        at += 2 + 2 * length;
    }

    return juce::Result::ok();
}
