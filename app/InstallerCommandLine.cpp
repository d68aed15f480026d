#include "InstallerCommandLine.h"

juce::String composeInstallerCommandLine (const juce::String& packagePath,
                                          const juce::String& launcherCommandLine,
                                          const std::optional<juce::String>& programName)
{
    juce::String command ("msiexec /i \"" + packagePath + "\"");

    if (! programName.has_value())
        return command;

    // The name may stand in quotation marks in the line; where it ends, the closing mark
    // (or anything glued to it) still belongs to it, so the arguments start at the next blank.
    // A tab does not separate them here, just as the launcher's own parser would not see it.
    auto start = launcherCommandLine.indexOf (*programName);
    auto end = juce::jmax (0, start + programName->trimEnd().length());

    auto blank = end < launcherCommandLine.length() ? launcherCommandLine.indexOfChar (end, ' ') : -1;

    if (blank >= 0)
        command << launcherCommandLine.substring (blank);

    return command;
}
