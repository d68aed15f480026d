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

        installerProgress = 0;
        extractionThread.targetFile = packageFile;
        extractionThread.is64Bit = is64Bit;
        extractionThread.startThread();
    }

    // Runs on every path: without a workspace the first tick finds no thread and quits.
    startTimer (200);
}

JorSetupEngine::~JorSetupEngine()
{
    extractionThread.signalThreadShouldExit();
    extractionThread.waitForThreadToExit (-1);

    if (packageFile.exists() && ! packageFile.deleteFile())
        juce::Logger::outputDebugString ("could not delete " + packageFile.getFullPathName());

    // Only this run's own directory is removed, never the temporary directory itself.
    if (workspace != juce::File() && workspace.exists() && ! workspace.deleteFile())
        juce::Logger::outputDebugString ("could not delete " + workspace.getFullPathName());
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

            int installerExitCode = SetupExitCode::installFailure;
            exitCode = LaunchInstaller (packageFile, commandLine, installerExitCode) ? installerExitCode
                                                                                    : SetupExitCode::installFailure;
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
