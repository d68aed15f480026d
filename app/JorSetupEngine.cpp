/*
 * Runs one setup from construction to quit. The constructor decides whether to show the progress
 * window, makes the pinned workspace and package, and starts the extraction thread. A 200 ms timer
 * then asks decideOnTick what to do: keep waiting, run the installer (blocking inside the
 * callback), or give up. The last two end the run by quitting the application, and stopAndCleanUp
 * runs from a quit request or the destructor.
 */
#include "JorSetupEngine.h"
#include "InstallerCommandLine.h"
#include "InstallerLaunch.h"
#include "InstallerProgress.h"
#include "JorSetupProgressDialog.h"
#include "LauncherCommandLine.h"
#include "PayloadFormat.h"
#include "WindowsBitness.h"

#include <juce_gui_basics/juce_gui_basics.h>

JorSetupEngine::JorSetupEngine (const juce::String& commandLineToUse)
    : commandLine (commandLineToUse)
{
    // A run that the installer makes silent is silent from its start: a deployment tool
    // runs it where nobody may look, or in the middle of somebody's work.
    if (! hidesProgressWindow (launcherArguments (commandLine, programNameIn (commandLine))))
        progressWindow = std::make_unique<JorSetupProgressDialog> (WindowText::fromResources());

    // The workspace comes first because createPackage creates the package relative to the
    // directory handle it holds; any failure here skips the extraction entirely.
    auto failure = pinnedWorkspace.create (juce::File::getSpecialLocation (juce::File::tempDirectory));

    if (failure == PinnedWorkspace::Failure::none)
    {
        workspace = pinnedWorkspace.getDirectory();
        is64Bit = is64BitWindows();
        packageFile = workspace.getChildFile (PayloadFormat::packageFileName (is64Bit));

        // is64Bit picks both the package name here and what the thread extracts, so both follow
        // the same reading.
        failure = pinnedWorkspace.createPackage (packageFile.getFileName());

        if (failure == PinnedWorkspace::Failure::none)
        {
            installerProgress = 0;
            extractionThread.targetFile = packageFile;
            extractionThread.is64Bit = is64Bit;
            // The thread calls this once the package is written; lockPackage swaps the pin for a
            // read-only lock and checks that the pinned file got the bytes.
            extractionThread.onPackageComplete = [this] { return pinnedWorkspace.lockPackage(); };
            extractionThread.startThread();
        }
    }

    if (failure != PinnedWorkspace::Failure::none)
    {
        installerProgress = -1;
        // Only an unwritable temp directory gets its own code; a name already taken or a missing
        // security descriptor counts as a plain install failure.
        workspaceFailure = failure == PinnedWorkspace::Failure::unwritable ? SetupExitCode::tempUnwritable
                                                                           : SetupExitCode::installFailure;
    }

    // Runs on every path: without a workspace the first tick finds no thread and quits.
    startTimer (200);
}

JorSetupEngine::~JorSetupEngine()
{
    stopAndCleanUp();
}

void JorSetupEngine::stopAndCleanUp()
{
    extractionThread.signalThreadShouldExit();
    extractionThread.waitForThreadToExit (-1);

    // This is set only from a LaunchInstaller result whose wait did not end, so the files are let
    // go of, not deleted while msiexec may read them.
    if (installerMayStillRun)
    {
        if (workspace != juce::File())
            juce::Logger::outputDebugString ("leaving " + workspace.getFullPathName() + ": the installer may still be reading it");

        pinnedWorkspace.release();
    }
    else
    {
        // Only this run's own directory is removed, never the temporary directory itself.
        pinnedWorkspace.remove();
    }

    // Cleared so that a second call logs nothing more.
    workspace = juce::File();
}

void JorSetupEngine::timerCallback()
{
    const bool quitRequested = juce::MessageManager::getInstance()->hasStopMessageBeenSent();

    switch (decideOnTick (extractionThread.isThreadRunning(), installerProgress, quitRequested))
    {
        case EngineStep::keepWaiting:
            return;

        case EngineStep::runInstaller:
        {
            // Closed before the call because the callback blocks inside LaunchInstaller until
            // msiexec ends.
            progressWindow.reset();

            // This flag wraps the blocking call, so systemRequestedQuit, answering a message
            // during the wait, leaves the workspace alone.
            waitingForInstaller = true;
            auto run = LaunchInstaller (packageFile, commandLine);
            waitingForInstaller = false;

            exitCode = run.exitCode;
            installerMayStillRun = ! run.ended;
            break;
        }

        case EngineStep::giveUp:
            // After a quit request exitCode keeps its userExit default; otherwise a workspace
            // failure outranks the extraction's own result.
            if (! quitRequested)
                exitCode = workspaceFailure.value_or (exitCodeForExtraction (extractionThread.failure));

            break;
    }

    // Every tick that reaches here ends the run, so the timer stops before a second decision.
    stopTimer();
    juce::JUCEApplication::quit();
}
