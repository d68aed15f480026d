#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The progress window's content: the message, a bar that follows installerProgress, and
    Cancel, which ends the run.
*/
class JorSetupProgressComponent  : public juce::Component,
                                   public juce::Button::Listener,
                                   private juce::Timer
{
public:
    JorSetupProgressComponent();
    ~JorSetupProgressComponent() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}

private:
    void timerCallback() override;

    // The bar holds a reference to this, so it is declared before, and outlives, the bar.
    double progress = 0.0;

    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::TextButton> cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JorSetupProgressComponent)
};
