#include "CodePageText.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace
{
    juce::Result failed (const char* call)
    {
        return juce::Result::fail (juce::String (call) + " failed with error " + juce::String ((int) GetLastError()));
    }
}

juce::Result CodePageText::convertWithSystem (const char* bytes, size_t size, juce::uint32 codePage, juce::String& text)
{
    text = {};

    if (! IsValidCodePage (codePage))
        return juce::Result::fail ("Windows has no converter from code page " + juce::String (codePage));

    if (size == 0)
        return juce::Result::ok();

    if (size > 0x7fffffff)
        return juce::Result::fail ("a string of " + juce::String ((juce::uint64) size) + " bytes is too long to convert");

    // Without MB_ERR_INVALID_CHARS, what is no character of the code page becomes U+FFFD
    // (or the code page's own default character), as Windows shows it elsewhere.
    const auto length = MultiByteToWideChar (codePage, 0, bytes, (int) size, nullptr, 0);

    if (length <= 0)
        return failed ("MultiByteToWideChar");

    std::vector<wchar_t> wide ((size_t) length + 1, 0);

    if (MultiByteToWideChar (codePage, 0, bytes, (int) size, wide.data(), length) != length)
        return failed ("MultiByteToWideChar");

    // A NUL would end the text where juce::String reads it, and the rest would vanish unseen.
    std::replace (wide.begin(), wide.begin() + length, L'\0', (wchar_t) 0xfffd);
    text = juce::String (wide.data());
    return juce::Result::ok();
}
