/*
 * Turns code-page bytes into text. UTF-8 is decoded here character by character and re-encoded
 * strictly. Every other code page, with 0 taken as 1252, goes to convertWithSystem. checkCodePage
 * asks the system whether it can convert by converting one probe byte.
 */
#include "CodePageText.h"

namespace
{
    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        if (c < 0x80)
        {
            out += (char) c;
            return;
        }

        static constexpr juce::uint32 lead[] = { 0, 0xc0, 0xe0, 0xf0 };
        const int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        // The lead byte carries the length marker and the top bits. For U+00E9, extra is 1, giving
        // 0xc0 | 0x03 = 0xC3, followed by 0x80 | 0x29 = 0xA9.
        out += (char) (lead[extra] | (c >> (6 * extra)));

        for (int k = extra; --k >= 0;)
            out += (char) (0x80 | ((c >> (6 * k)) & 0x3f));
    }

    /** One character of UTF-8; U+FFFD for a byte that does not begin a valid, shortest
        sequence of a Unicode scalar value, which then counts as one byte.
    */
    juce::uint32 decodeUtf8 (const juce::uint8* p, size_t available, size_t& used)
    {
        static constexpr juce::uint32 least[] = { 0, 0x80, 0x800, 0x10000 };
        // Continuation bytes 0x80 to 0xbf, and bytes from 0xf8 up, cannot begin a character.
        const int extra = p[0] >= 0xf8 ? -1 : p[0] >= 0xf0 ? 3 : p[0] >= 0xe0 ? 2 : p[0] >= 0xc0 ? 1 : -1;
        used = 1;

        // Too few bytes left for the sequence the lead byte announces.
        if (extra < 0 || (size_t) extra >= available)
            return 0xfffd;

        // Keeps the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
        juce::uint32 c = p[0] & (0x3fu >> extra);

        for (int k = 1; k <= extra; ++k)
        {
            if ((p[k] & 0xc0) != 0x80)
                return 0xfffd;

            c = (c << 6) | (p[k] & 0x3fu);
        }

        // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes
        // to 0, below 0x80, and becomes U+FFFD. Only one byte is used, so the 80 that follows
        // becomes another U+FFFD.
        if (c < least[extra] || c > 0x10ffff || (c >= 0xd800 && c < 0xe000))
            return 0xfffd;

        used = (size_t) extra + 1;
        return c;
    }

}

//==============================================================================
namespace
{
    constexpr juce::uint32 utf8CodePage = 65001, neutralCodePage = 0, windowsWestern = 1252;

    juce::uint32 effective (juce::uint32 codePage)  { return codePage == neutralCodePage ? windowsWestern : codePage; }
}

juce::Result checkCodePage (juce::uint32 codePage)
{
    juce::String probe;
    // UTF-8 is always supported. For any other code page, converting "A" shows whether the system
    // has a converter.
    return codePage == utf8CodePage ? juce::Result::ok() : CodePageText::convertWithSystem ("A", 1, effective (codePage), probe);
}

juce::String decodeCodePage (const char* bytes, size_t size, juce::uint32 codePage)
{
    if (codePage != utf8CodePage)
    {
        juce::String text;
        // A conversion failure gives empty text, not a partial result.
        return CodePageText::convertWithSystem (bytes, size, effective (codePage), text).wasOk() ? text : juce::String();
    }

    auto b = reinterpret_cast<const juce::uint8*> (bytes);
    std::string text;
    text.reserve (size);

    for (size_t i = 0, used = 1; i < size; i += used)
    {
        juce::uint32 c = b[i];
        used = 1;

        if (c >= 0x80)
            c = decodeUtf8 (b + i, size - i, used);
        else if (c == 0)
            c = 0xfffd;     // a NUL would end the text, and the rest would vanish unseen

        appendUtf8 (text, c);
    }

    // Every character appended is a valid scalar value, so the built string is well-formed UTF-8.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
