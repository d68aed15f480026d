#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The process's whole command line as Windows holds it, program name first, untouched:
    the installer receives the arguments exactly as they were typed.
*/
juce::String getLauncherCommandLine();

/** The program's name as the system's own parser reads the command line; empty, logged,
    when it cannot read it.
*/
std::optional<juce::String> programNameIn (const juce::String& commandLine);
