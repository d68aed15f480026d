#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The Windows Installer command for a package: "msiexec /i", the package path in
    quotation marks (a temp directory may hold blanks), then the launcher's own arguments
    exactly as they were typed.

    The arguments are everything from the first blank after the program's name. programName
    is the first element as CommandLineToArgvW reads it (without its quotation marks); when
    the line could not be parsed at all, nothing is passed on rather than a piece of the
    program's own path.
*/
juce::String composeInstallerCommandLine (const juce::String& packagePath,
                                          const juce::String& launcherCommandLine,
                                          const std::optional<juce::String>& programName);
