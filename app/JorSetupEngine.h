#pragma once

#include "WriteOSAppropriateInstallerThread.h"
#include "SetupDecisions.h"

#include <juce_events/juce_events.h>

class JorSetupProgressDialog;

/** Drives one run: opens the progress window, makes the setup workspace, extracts the
    package that matches the running Windows, runs the installer on it, and at the end
    removes everything it wrote.

    A 200 ms timer watches the extraction thread; the first tick that finds it stopped
    either runs the installer (the package is complete) or gives up, and then asks the
    application to quit.
*/
class JorSetupEngine  : private juce::Timer
{
public:
    /** Starts the run with the launcher's whole command line, program name first. */
    explicit JorSetupEngine (const juce::String& commandLine);

    /** Stops the extraction, waiting as long as it takes, then deletes the package and the
        workspace.
    */
    ~JorSetupEngine() override;

    /** What the launcher should exit with: the installer's own exit code when it ran,
        SetupExitCode::installFailure when no package or installer could be had, and
        SetupExitCode::userExit when the run was ended before it got that far (Cancel).
    */
    int getExitCode() const noexcept    { return exitCode; }

private:
    void timerCallback() override;

    std::unique_ptr<JorSetupProgressDialog> progressWindow;
    juce::File workspace;       // this run's own directory; empty if it could not be made
    juce::File packageFile;
    bool is64Bit = false;
    WriteOSAppropriateInstallerThread extractionThread;
    juce::String commandLine;
    int exitCode = SetupExitCode::userExit;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JorSetupEngine)
};
