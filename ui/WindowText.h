#pragma once

#include <juce_core/juce_core.h>

#include <ProductConstants.h>

/** The words of the progress window: its title and its message. A bundle may give its own
    in the launcher's resources, as string 1 (title) and string 2 (message) of string-table
    block 1, language neutral; whatever is absent or cannot be read whole is the default.
*/
struct WindowText
{
    juce::String title { JOR_DEFAULT_TITLE };
    juce::String message { JOR_DEFAULT_MESSAGE };

    /** The text of a string-table block as Windows stores it: 16 strings, each a 16-bit
        little-endian length followed by that many UTF-16 code units. An empty string, and
        one that the block is too short to hold, keep their default.
    */
    static WindowText fromStringBlock (const void* block, size_t size);

    /** The running program's own: block 1 of its RT_STRING resources, or the defaults when
        it has none (logged).
    */
    static WindowText fromResources();
};
