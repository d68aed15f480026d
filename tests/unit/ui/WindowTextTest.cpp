/*
 * Checks WindowText's defaults and its fromStringBlock parser against string-table blocks built by
 * hand. block() lays out sixteen length-prefixed little-endian UTF-16 strings, and cut() truncates
 * such a block to a byte count. Each case passes a block to fromStringBlock and expects string 1
 * as the title and string 2 as the message. A string that is empty, cut short or lies past the end
 * leaves that field at its default.
 */
#include "WindowText.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using Bytes = std::vector<unsigned char>;

    /** A string-table block as Windows stores it, from its first strings (the rest empty). */
    Bytes block (std::vector<std::u16string> strings)
    {
        // Pads to sixteen strings; each empty one adds only its two zero length bytes, so block ({
        // u"", u"ab" }) is 2 + (2 + 4) + 14 * 2 = 36 bytes.
        strings.resize (16);
        Bytes bytes;

        for (auto& s : strings)
        {
            // The length counts UTF-16 units, not characters, low byte first.
            bytes.push_back ((unsigned char) (s.size() & 0xff));
            bytes.push_back ((unsigned char) (s.size() >> 8));

            for (auto unit : s)
            {
                // Each unit is written low byte first; the emoji in titleUnits is above U+FFFF and
                // takes two units, a surrogate pair.
                bytes.push_back ((unsigned char) (unit & 0xff));
                bytes.push_back ((unsigned char) (unit >> 8));
            }
        }

        return bytes;
    }

    Bytes cut (Bytes bytes, size_t size)
    {
        bytes.resize (size);
        return bytes;
    }

    // The same text as titleUnits in UTF-8; a correct decode of the block's title must compare
    // equal to it.
    const juce::String title = juce::CharPointer_UTF8 ("J\xc3\xb8rgen Caf\xc3\xa9 \xf0\x9f\x98\x80");
    const std::u16string titleUnits = u"J\u00f8rgen Caf\u00e9 \U0001F600";
    const Bytes branded = block ({ u"", titleUnits, u"Bitte warten." });
    // titleUnits has 14 units (12 characters plus the emoji's pair), so messageAt = 2 + 2 + 28 + 2
    // = 34, the first byte of "Bitte warten.", and messageEnd = 34 + 26 = 60.
    const size_t messageAt = 2 + 2 + 2 * titleUnits.size() + 2, messageEnd = messageAt + 2 * 13;
}

TEST (WindowText, DefaultsAreTheLaunchersOwnWords)
{
    WindowText text;
    EXPECT_EQ (text.title, JOR_DEFAULT_TITLE);
    EXPECT_EQ (text.message, JOR_DEFAULT_MESSAGE);
}

TEST (WindowText, TakesWhatTheBlockHoldsWholeAndKeepsTheDefaultForTheRest)
{
    const WindowText defaults;

    struct Case { const char* name; Bytes bytes; juce::String title, message; };
    // Cutting at messageEnd - 1 = 59 leaves the message one byte short, so only the title
    // survives; cutting at 4 keeps just the title's length word; { 0xff, 0xff, 0, 0 } claims 65535
    // units in string 0, so nothing after it can be reached. In the expected title of the last
    // case, each lone surrogate becomes the same three-byte sequence and 'x' is kept in place.
    const Case cases[] = {
        { "both given, UTF-16 with a surrogate pair", branded, title, "Bitte warten." },
        { "no block",                                 {}, defaults.title, defaults.message },
        { "an empty title",                           block ({ u"", u"", u"Bitte warten." }), defaults.title, "Bitte warten." },
        { "nothing after the message",                cut (branded, messageEnd), title, "Bitte warten." },
        { "cut inside the message",                   cut (branded, messageAt + 10), title, defaults.message },
        { "cut after the title's length",             cut (branded, 4), defaults.title, defaults.message },
        { "a length past the end",                    Bytes { 0xff, 0xff, 0, 0 }, defaults.title, defaults.message },
        { "an odd byte short",                        cut (branded, messageEnd - 1), title, defaults.message },
        { "unpaired surrogates",                      block ({ u"", std::u16string { 0xdc00, 0xdc00, 'x', 0xd800 }, u"" }),
                                                      juce::CharPointer_UTF8 ("\xef\xbf\xbd\xef\xbf\xbdx\xef\xbf\xbd"), defaults.message },
    };

    for (auto& c : cases)
    {
        // An empty vector goes in as a null pointer with size 0, so the "no block" case covers the
        // parser's null input.
        auto text = WindowText::fromStringBlock (c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size());
        // The case name is streamed into the failure message so a failing row can be identified.
        EXPECT_EQ (text.title, c.title) << c.name;
        EXPECT_EQ (text.message, c.message) << c.name;
    }
}
