#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The launcher's own arguments: everything from the first blank after the program's name,
    exactly as typed. programName is the first element as CommandLineToArgvW reads it
    (without its quotation marks); when the line could not be parsed at all, there are none
    rather than a piece of the program's own path.
*/
juce::String launcherArguments (const juce::String& launcherCommandLine,
                                const std::optional<juce::String>& programName);

/** The Windows Installer command for a package: "msiexec /i", the package path in
    quotation marks (a temp directory may hold blanks), then the launcher's own arguments
    (see launcherArguments) exactly as they were typed.
*/
juce::String composeInstallerCommandLine (const juce::String& packagePath,
                                          const juce::String& launcherCommandLine,
                                          const std::optional<juce::String>& programName);

/** True when the arguments ask msiexec for no user interface at all (/q, /qn, /qn+ or
    /quiet, with / or -, in any case): then nobody is meant to see the launcher either. The
    basic and reduced levels and /passive show progress, and so does the launcher. Only
    whole arguments count, so a property value that merely contains "/qn" hides nothing.
*/
bool hidesProgressWindow (const juce::String& arguments);
