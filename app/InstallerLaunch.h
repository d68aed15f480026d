#pragma once

#include <juce_core/juce_core.h>

/** Runs the Windows Installer on the package with the launcher's own arguments and waits
    until it has ended.

    Returns true when the installer process was started, whatever it then did, and puts its
    exit code into installerExitCode; false when it could not be started.
*/
bool LaunchInstaller (const juce::File& package, const juce::String& commandLine, int& installerExitCode);
