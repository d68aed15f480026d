#pragma once

#include <juce_core/juce_core.h>

namespace detail
{
    juce::String formatDebugMessage (const wchar_t* format, const juce::StringArray& arguments);

    inline juce::String debugArgument (const juce::String& s)   { return s; }
    inline juce::String debugArgument (const wchar_t* s)        { return juce::String (s); }

    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    juce::String debugArgument (Integer value)                  { return juce::String ((juce::int64) value); }
}

/** Formats a message printf-style and hands it to the debugger output
    (OutputDebugStringW on Windows, stderr elsewhere), which adds one line break.

    %d takes any integer and prints it in full, 64-bit values included; %s takes a string;
    %% is a percent sign. The arguments are typed, so a format that asks for more than it is
    given prints the directive as it stands instead of reading past the arguments.
*/
template <typename... Arguments>
void outputDebugPrintf (const wchar_t* format, const Arguments&... arguments)
{
    juce::Logger::outputDebugString (detail::formatDebugMessage (format, { detail::debugArgument (arguments)... }));
}
