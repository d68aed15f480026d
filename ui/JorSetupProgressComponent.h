#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The progress window's content: the message, a bar that follows installerProgress, and
    Cancel, which has the keyboard focus from the moment the window opens. Esc, Enter and
    Space press it from anywhere in the window.
*/
class JorSetupProgressComponent  : public juce::Component,
                                   public juce::Button::Listener,
                                   private juce::Timer
{
public:
    explicit JorSetupProgressComponent (const juce::String& message);
    ~JorSetupProgressComponent() override;

    /** What Cancel does: by default it ends the application, and with it the run. */
    std::function<void()> onCancel = [] { juce::JUCEApplicationBase::quit(); };

    /** Gives Cancel the keyboard focus. */
    void focusCancel();

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button*) override {}

    /** A container only: screen readers go straight from the window to its children. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }

private:
    void timerCallback() override;

    // The bar holds a reference to this, so it is declared before, and outlives, the bar.
    double progress = 0.0;

    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::TextButton> cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JorSetupProgressComponent)
};
