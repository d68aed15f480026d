#pragma once

#include "SetupDecisions.h"

#include <juce_core/juce_core.h>

/** Runs the Windows Installer on the package with the launcher's own arguments and waits
    until it has ended.

    The result carries the installer's exit code, or SetupExitCode::installFailure when it
    could not be started or waited for; in the last case it also says whether the installer
    may still be running.
*/
InstallerRun LaunchInstaller (const juce::File& package, const juce::String& commandLine);
