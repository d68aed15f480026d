#pragma once

#include "PinnedWorkspace.h"
#include "WriteOSAppropriateInstallerThread.h"
#include "SetupDecisions.h"

#include <optional>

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

    /** Ends the run: see stopAndCleanUp(). */
    ~JorSetupEngine() override;

    /** Stops the extraction, waiting as long as it takes, then deletes the package and the
        workspace, unless the installer may still be reading the package. Calling it again
        does nothing more.
    */
    void stopAndCleanUp();

    /** What the launcher should exit with: the installer's own exit code when it ran,
        SetupExitCode::userExit when the run was ended before it got that far (Cancel), and
        otherwise the code for what kept the package or the installer from being had:
        SetupExitCode::tempUnwritable, packageInvalid or installFailure.
    */
    int getExitCode() const noexcept    { return exitCode; }

    /** True while the installer runs: the engine is inside its timer callback then. */
    bool isWaitingForInstaller() const noexcept     { return waitingForInstaller; }

private:
    void timerCallback() override;

    std::unique_ptr<JorSetupProgressDialog> progressWindow;
    juce::File workspace;       // this run's own directory; empty if it could not be made
    juce::File packageFile;
    bool is64Bit = false;
    WriteOSAppropriateInstallerThread extractionThread;
    juce::String commandLine;
    PinnedWorkspace pinnedWorkspace;
    bool waitingForInstaller = false, installerMayStillRun = false;
    int exitCode = SetupExitCode::userExit;
    std::optional<int> workspaceFailure;    // the exit code, when there was no workspace or package to extract into

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JorSetupEngine)
};
