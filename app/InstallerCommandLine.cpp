#include "InstallerCommandLine.h"

juce::String launcherArguments (const juce::String& launcherCommandLine,
                                const std::optional<juce::String>& programName)
{
    if (! programName.has_value())
        return {};

    // The name may stand in quotation marks in the line; where it ends, the closing mark
    // (or anything glued to it) still belongs to it, so the arguments start at the next blank.
    // A tab does not separate them here, just as the launcher's own parser would not see it.
    auto start = launcherCommandLine.indexOf (*programName);
    auto end = juce::jmax (0, start + programName->trimEnd().length());

    auto blank = end < launcherCommandLine.length() ? launcherCommandLine.indexOfChar (end, ' ') : -1;
    return blank >= 0 ? launcherCommandLine.substring (blank) : juce::String();
}

juce::String composeInstallerCommandLine (const juce::String& packagePath,
                                          const juce::String& launcherCommandLine,
                                          const std::optional<juce::String>& programName)
{
    return "msiexec /i \"" + packagePath + "\"" + launcherArguments (launcherCommandLine, programName);
}

bool hidesProgressWindow (const juce::String& arguments)
{
    // Split as msiexec does: blanks and tabs outside quotation marks, which group and go.
    juce::StringArray words;
    words.addTokens (arguments, " \t", "\"");

    for (auto word : words)
    {
        word = word.unquoted();

        if (! (word.startsWithChar ('/') || word.startsWithChar ('-')))
            continue;

        const auto option = word.substring (1).toLowerCase();

        if (option == "q" || option == "qn" || option == "qn+" || option == "quiet")
            return true;
    }

    return false;
}
