#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One option a command takes: "--level 3" (a value) or "--force" (a flag). */
struct OptionSyntax
{
    juce::String name;                  // "--level"
    juce::String alias;                 // another spelling ("--output" for "-o"), or empty
    bool takesValue = false;
};

/** What one command accepts. */
struct CommandSyntax
{
    juce::String name;                  // "pack"
    std::vector<OptionSyntax> options;
    int minFiles = 0, maxFiles = 0;     // files named without an option
    juce::String filesMissing;          // the error when fewer are given ("name a payload or launcher")
    juce::String usage;                 // the text that `jorpack help COMMAND` prints, from "Usage:" on

    const OptionSyntax* find (const juce::String& option) const;
};

/** The packer's command line after the command word: options with values, flags and the
    files named without an option, parsed without any side effects so it can be tested.
*/
struct CommandLine
{
    juce::StringPairArray values;       // "--x86" -> path, "-o" -> path, ... under each option's name
    juce::StringArray flags;            // "--force", "--x64", ...
    juce::StringArray files;
    bool wantsHelp = false;             // --help or -h
    juce::String error;                 // empty when the line parsed; otherwise a usage error

    bool has (const juce::String& flag) const                   { return flags.contains (flag); }
    juce::String value (const juce::String& option) const       { return values[option]; }

    /** Parses the arguments that follow the command word. "--level=3" and "--level 3" both
        work, and "--" makes everything after it a file. An option the command does not
        take, an option given twice, a missing value and a word too many are errors, and so
        is any argument marked in malformed (by its index), which is named by its option.
    */
    static CommandLine parse (const juce::StringArray& arguments, const CommandSyntax& syntax,
                              const std::vector<bool>& malformed = {});
};

/** Whether the bytes up to their terminator are UTF-8 as the standard has it: no overlong
    form (the two-byte NUL included), no surrogate, nothing past U+10FFFF, nothing cut off.
*/
bool isWellFormedUtf8 (const char* bytes);

/** Whether the units up to their terminator pair every surrogate. */
bool isWellFormedUtf16 (const char16_t* units);
