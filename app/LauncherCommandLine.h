#pragma once

#include <juce_core/juce_core.h>

/** The process's whole command line as Windows holds it, program name first, untouched:
    the installer receives the arguments exactly as they were typed.
*/
juce::String getLauncherCommandLine();
