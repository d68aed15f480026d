#include "JorSetupApplication.h"
#include "JorSetupEngine.h"
#include "JorSetupLookAndFeel.h"
#include "LauncherCommandLine.h"

JorSetupApplication::JorSetupApplication() = default;
JorSetupApplication::~JorSetupApplication() = default;

void JorSetupApplication::initialise (const juce::String&)
{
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
