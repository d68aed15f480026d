#include "JorSetupEngine.h"
#include "InstallerLaunch.h"
#include "InstallerProgress.h"
#include "JorSetupProgressDialog.h"
#include "PayloadFormat.h"
#include "SetupWorkspace.h"
#include "WindowsBitness.h"

#include <juce_gui_basics/juce_gui_basics.h>

JorSetupEngine::JorSetupEngine (const juce::String& commandLineToUse)
    : commandLine (commandLineToUse)
{
    progressWindow = std::make_unique<JorSetupProgressDialog> ("Jor Setup");

    workspace = createSetupWorkspace (juce::File::getSpecialLocation (juce::File::tempDirectory));

    if (workspace != juce::File())
    {
        is64Bit = is64BitWindows();
        packageFile = workspace.getChildFile (PayloadFormat::packageFileName (is64Bit));

        if (packageLock.createAndPin (packageFile))
        {
            installerProgress = 0;
            extractionThread.targetFile = packageFile;
            extractionThread.is64Bit = is64Bit;
            extractionThread.onPackageComplete = [this] { return packageLock.lock (packageFile); };
            extractionThread.startThread();
        }
        else
        {
            installerProgress = -1;
        }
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

    if (workspace == juce::File())
        return;

    if (installerMayStillRun)
    {
        juce::Logger::outputDebugString ("leaving " + workspace.getFullPathName() + ": the installer may still be reading it");
        workspace = juce::File();
        return;
    }

    packageLock.release();

    if (packageFile.exists() && ! packageFile.deleteFile())
        juce::Logger::outputDebugString ("could not delete " + packageFile.getFullPathName());

    // Only this run's own directory is removed, never the temporary directory itself.
    if (workspace.exists() && ! workspace.deleteFile())
        juce::Logger::outputDebugString ("could not delete " + workspace.getFullPathName());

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
            progressWindow.reset();

            waitingForInstaller = true;
            auto run = LaunchInstaller (packageFile, commandLine);
            waitingForInstaller = false;

            exitCode = run.exitCode;
            installerMayStillRun = ! run.ended;
            break;
        }

        case EngineStep::giveUp:
            if (! quitRequested)
                exitCode = SetupExitCode::installFailure;

            break;
    }

    stopTimer();
    juce::JUCEApplication::quit();
}
