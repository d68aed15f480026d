#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <ProductConstants.h>

class JorSetupEngine;

/** The launcher's application object: says who the application is (one instance at a
    time) and keeps the setup engine alive from initialise to shutdown. All of the setup
    work happens in the engine.
*/
class JorSetupApplication  : public juce::JUCEApplication
{
public:
    JorSetupApplication();
    ~JorSetupApplication() override;

    void initialise (const juce::String& commandLineParameters) override;
    void shutdown() override;

    /** Ends the run at once, cleaning up before it returns: when Windows asks for it at the
        end of a session, it may end the process as soon as the question is answered.
    */
    void systemRequestedQuit() override;

    const juce::String getApplicationName() override        { return "Jor5 Setup"; }
    const juce::String getApplicationVersion() override     { return JOR_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override              { return false; }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    std::unique_ptr<JorSetupEngine> engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JorSetupApplication)
};
