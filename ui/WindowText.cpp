#include "WindowText.h"

namespace
{
    /** String `id` of the block, empty when it is empty or not all there. */
    juce::String stringFromBlock (const juce::uint8* block, size_t size, int id)
    {
        // at is the byte offset of the next entry's length; entries before id are skipped over.
        size_t at = 0;

        for (int i = 0;; ++i)
        {
            // Two bytes are needed for a length. A block that ends before id is reached gives an
            // empty string.
            if (size - at < 2)
                return {};

            const size_t length = juce::ByteOrder::littleEndianShort (block + at);
            at += 2;

            // Both sides of the comparison count 16-bit units, so dividing avoids doubling length.
            // With 10 bytes left, a length of up to 5 fits.
            if (length > (size - at) / 2)
                return {};

            if (i == id)
            {
                // The extra unit is the terminator that CharPointer_UTF16 needs.
                std::vector<juce::CharPointer_UTF16::CharType> units (length + 1, 0);

                for (size_t u = 0; u < length; ++u)
                    units[u] = (juce::CharPointer_UTF16::CharType) juce::ByteOrder::littleEndianShort (block + at + 2 * u);

                // Half a pair would be decoded with whatever follows it, into a code point
                // that does not exist.
                for (size_t u = 0; u < length; ++u)
                {
                    // Past the end, a unit reads as 0. This way a high surrogate at the end is
                    // never paired: D800 DC00 stays as a pair, while D800 followed by 0041 becomes
                    // FFFD 0041.
                    auto unit = [&] (size_t k) { return k < length ? (juce::uint16) units[k] : 0; };
                    auto isHigh = [&] (size_t k) { return unit (k) >= 0xd800 && unit (k) < 0xdc00; };
                    auto isLow = [&] (size_t k) { return unit (k) >= 0xdc00 && unit (k) < 0xe000; };

                    if (isHigh (u) && isLow (u + 1))
                        ++u;
                    else if (isHigh (u) || isLow (u))
                        units[u] = (juce::CharPointer_UTF16::CharType) 0xfffd;
                }

                return juce::String (juce::CharPointer_UTF16 (units.data()));
            }

            at += 2 * length;
        }
    }
}

WindowText WindowText::fromStringBlock (const void* block, size_t size)
{
    WindowText text;

    // With no block at all, both defaults stay.
    if (block == nullptr)
        return text;

    auto bytes = static_cast<const juce::uint8*> (block);

    for (auto [id, field] : { std::pair { 1, &text.title }, std::pair { 2, &text.message } })
    {
        auto given = stringFromBlock (bytes, size, id);

        if (given.isNotEmpty())
            *field = given;
    }

    return text;
}
