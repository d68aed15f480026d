#include "LauncherCommandLine.h"

#include <windows.h>

juce::String getLauncherCommandLine()
{
    return juce::String (GetCommandLineW());
}
