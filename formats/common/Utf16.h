#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Text as Windows resources store it: little-endian UTF-16, whatever the host's byte order. */
namespace Utf16
{
    /** The UTF-16 code units of the text, with surrogate pairs beyond the Basic Multilingual
        Plane. A code point that UTF-16 cannot carry (a surrogate on its own, or past
        U+10FFFF) becomes U+FFFD, so that no reader meets half a pair.
    */
    inline std::u16string encode (const juce::String& text)
    {
        std::u16string units;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            auto c = (juce::uint32) p.getAndAdvance();

            if (c >= 0x10000 && c <= 0x10ffff)
            {
                units += (char16_t) (0xd800 + ((c - 0x10000) >> 10));
                units += (char16_t) (0xdc00 + (c & 0x3ff));
            }
            else
            {
                units += (char16_t) (c <= 0xffff && (c < 0xd800 || c >= 0xe000) ? c : 0xfffd);
            }
        }

        return units;
    }

    /** Text from `count` little-endian units at bytes (any alignment), up to the first zero
        unit. A surrogate without its other half becomes U+FFFD.
    */
    inline juce::String decode (const juce::uint8* bytes, size_t count)
    {
        std::vector<juce::juce_wchar> text;
        auto unit = [bytes] (size_t i) { return (juce::uint32) juce::ByteOrder::littleEndianShort (bytes + 2 * i); };

        for (size_t i = 0; i < count && unit (i) != 0; ++i)
        {
            auto c = unit (i);

            if (c >= 0xd800 && c < 0xdc00 && i + 1 < count && unit (i + 1) >= 0xdc00 && unit (i + 1) < 0xe000)
                c = 0x10000 + ((c - 0xd800) << 10) + (unit (++i) - 0xdc00);
            else if (c >= 0xd800 && c < 0xe000)
                c = 0xfffd;

            text.push_back ((juce::juce_wchar) c);
        }

        text.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (text.data()));
    }

    /** Writes the units little-endian, without a terminator. */
    inline void write (juce::MemoryOutputStream& out, const std::u16string& units)
    {
        for (auto u : units)
            out.writeShort ((short) u);
    }
}
