#pragma once

#include <juce_core/juce_core.h>

/** Text stored in a Windows code page, as a package's string pool stores it: UTF-8 (65001),
    Windows Western (1252, also taken for the neutral code page 0 and for ASCII, 20127) and
    Latin-1 (28591). In any other code page only ASCII is read; there, and in invalid UTF-8,
    every byte that begins no character becomes U+FFFD.
*/
juce::String decodeCodePage (const char* bytes, size_t size, juce::uint32 codePage);
