/*
 * Expands %d, %s and %% in a debug format string, substituting arguments that are already text, in
 * order.
 */
#include "DebugOutput.h"

namespace detail
{
    juce::String formatDebugMessage (const wchar_t* format, const juce::StringArray& arguments)
    {
        juce::String result;
        int nextArgument = 0;

        for (auto p = format; *p != 0; ++p)
        {
            if (p[0] == L'%' && p[1] == L'%')
            {
                result << '%';
                ++p;
            }
            else if (p[0] == L'%' && (p[1] == L'd' || p[1] == L's') && nextArgument < arguments.size())
            {
                result << arguments[nextArgument++];
                ++p;
            }
            else
            {
                // Also reached by a directive with no argument left, which is therefore copied as
                // written; "%s" given no arguments stays "%s", as does any other sequence such as
                // %x.
                result << juce::String::charToString ((juce::juce_wchar) *p);
            }
        }

        return result;
    }
}
