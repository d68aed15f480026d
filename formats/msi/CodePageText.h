#pragma once

#include <juce_core/juce_core.h>

/** Text stored in a Windows code page, as a package's string pool stores it. UTF-8 (65001)
    is read here, strictly; the neutral code page 0 is taken for Windows Western (1252);
    every other code page goes through the system's own converter (iconv, or Windows'
    MultiByteToWideChar). A byte that begins no character, and a NUL, become U+FFFD. A code
    page that the system cannot convert gives an empty text: ask checkCodePage first.
*/
juce::String decodeCodePage (const char* bytes, size_t size, juce::uint32 codePage);

/** Whether decodeCodePage can convert the code page on this system, and if not, why. */
juce::Result checkCodePage (juce::uint32 codePage);

namespace CodePageText
{
    /** The system's conversion of a code page other than UTF-8 and 0, into text with
        U+FFFD for what is not a character of it; a failure, saying why, when it has no
        converter for it.
    */
    juce::Result convertWithSystem (const char* bytes, size_t size, juce::uint32 codePage, juce::String& text);
}
