#include "JorSetupApplication.h"
#include "JorSetupEngine.h"
#include "SetupDecisions.h"
#include "JorSetupLookAndFeel.h"
#include "LauncherCommandLine.h"

JorSetupApplication::JorSetupApplication()
{
    // The framework calls initialise only when no other instance holds the lock. Until
    // then this process is the second one, which installs nothing: deployment tools retry
    // on this code, where a 0 would tell them the product is installed.
    setApplicationReturnValue (SetupExitCode::alreadyRunning);
}

JorSetupApplication::~JorSetupApplication() = default;

void JorSetupApplication::initialise (const juce::String&)
{
    setApplicationReturnValue (SetupExitCode::installFailure);

    lookAndFeel = std::make_unique<JorSetupLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // The framework's parameter string has lost the program's name, and with it the exact
    // spacing and quoting that the installer must receive: take the line as Windows has it.
    engine = std::make_unique<JorSetupEngine> (getLauncherCommandLine());
}

void JorSetupApplication::shutdown()
{
    if (engine != nullptr)
    {
        auto exitCode = engine->getExitCode();
        engine.reset();
        setApplicationReturnValue (exitCode);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void JorSetupApplication::systemRequestedQuit()
{
    // This may run inside the progress window's own message handler, so the engine and its
    // window stay until shutdown; only the work is ended here. While the installer runs the
    // engine is busy waiting for it, and the installer answers the session's end itself.
    if (engine != nullptr && ! engine->isWaitingForInstaller())
        engine->stopAndCleanUp();

    quit();
}
