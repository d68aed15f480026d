#pragma once

#include <juce_core/juce_core.h>

/** The packer's command line: one command word, options with values, flags and the
    remaining positional arguments, parsed without any side effects so it can be tested.
*/
struct CommandLine
{
    juce::String command;
    juce::StringPairArray values;   // "--x86" -> path, "-o" -> path, ...
    juce::StringArray flags;        // "--force", "--x64", ...
    juce::StringArray positional;
    juce::String error;             // empty when the line parsed

    bool has (const juce::String& flag) const       { return flags.contains (flag); }
    juce::String value (const juce::String& option) const   { return values[option]; }

    /** Options that take a value are listed in valueOptions; everything else that starts
        with '-' is a flag. "--level=3" and "--level 3" both work.
    */
    static CommandLine parse (const juce::StringArray& arguments, const juce::StringArray& valueOptions);
};
