#include "JorSetupProgressComponent.h"
#include "InstallerProgress.h"
#include "ProgressLayout.h"

namespace
{
    /** The bar as screen readers get it: a percentage, as on the system's own progress
        bars, and 0 after a failure, as drawn.
    */
    class PercentProgressBar  : public juce::ProgressBar
    {
    public:
        explicit PercentProgressBar (double& valueToShow)
            : juce::ProgressBar (valueToShow), value (valueToShow)
        {
        }

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            struct Percent  : public juce::AccessibilityRangedNumericValueInterface
            {
                explicit Percent (const double& v) : value (v) {}

                bool isReadOnly() const override                { return true; }
                double getCurrentValue() const override         { return juce::jlimit (0.0, 100.0, std::round (value * 100.0)); }
                void setValue (double) override                 {}
                AccessibleValueRange getRange() const override  { return { { 0.0, 100.0 }, 1.0 }; }

                const double& value;
            };

            return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::progressBar,
                                                                 juce::AccessibilityActions(),
                                                                 juce::AccessibilityHandler::Interfaces { std::make_unique<Percent> (value) });
        }

    private:
        const double& value;
    };

    /** True when the label draws every character of its text in its font, within its
        height: wrapped at word boundaries (and at its own line breaks) onto as many lines as
        the height holds, never squeezed, as the look and feel draws a label.
    */
    bool drawsWhole (const juce::Label& label, const juce::Font& font)
    {
        auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              label.getJustificationType(), juce::jmax (1, (int) (area.getHeight() / font.getHeight())),
                              label.getMinimumHorizontalScale());

        juce::String drawn;

        for (auto& glyph : glyphs)
            if (! glyph.isWhitespace())
                drawn << juce::String::charToString (glyph.getCharacter());

        return drawn == label.getText().removeCharacters (" \t\r\n")
            && glyphs.getBoundingBox (0, -1, false).getHeight() <= area.getHeight();
    }

    /** The design's 20 px, or the largest smaller size down to 12 px at which the whole
        message fits. Even longer text ends in an ellipsis at 12 px.
    */
    juce::Font fontToFit (const juce::Label& label)
    {
        for (float height = 20.0f;; height -= 1.0f)
        {
            juce::Font font (height, juce::Font::plain);

            if (height <= 12.0f || drawsWhole (label, font))
                return font;
        }
    }
}

JorSetupProgressComponent::JorSetupProgressComponent (const juce::String& message)
{
    messageLabel = std::make_unique<juce::Label> ("message", message);
    addAndMakeVisible (messageLabel.get());
    messageLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0xffeeeeee));
    messageLabel->setColour (juce::Label::textColourId, juce::Colour (0xff444444));
    messageLabel->setMinimumHorizontalScale (1.0f);

    progressBar = std::make_unique<PercentProgressBar> (progress);
    addAndMakeVisible (progressBar.get());
    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff7690aa));
    progressBar->setTitle ("Progress");

    cancelButton = std::make_unique<juce::TextButton> ("Cancel", juce::String());
    addAndMakeVisible (cancelButton.get());
    cancelButton->setName ("Cancel");
    cancelButton->addListener (this);

    startTimer (50);
}

JorSetupProgressComponent::~JorSetupProgressComponent()
{
    cancelButton->removeListener (this);
}

void JorSetupProgressComponent::focusCancel()
{
    cancelButton->grabKeyboardFocus();
}

void JorSetupProgressComponent::resized()
{
    auto layout = ProgressLayout::forContent (getWidth(), getHeight());
    auto place = [] (juce::Component& c, const ProgressLayout::Bounds& b) { c.setBounds (b.x, b.y, b.width, b.height); };

    place (*messageLabel, layout.message);
    place (*progressBar, layout.bar);
    place (*cancelButton, layout.cancelButton);

    messageLabel->setFont (fontToFit (*messageLabel));
}

bool JorSetupProgressComponent::keyPressed (const juce::KeyPress& key)
{
    // Enter reaches this only when Cancel has lost the focus, which it handles itself.
    if (key.isKeyCode (juce::KeyPress::escapeKey) || key.isKeyCode (juce::KeyPress::spaceKey)
        || key.isKeyCode (juce::KeyPress::returnKey))
    {
        cancelButton->triggerClick();
        return true;
    }

    return false;
}

void JorSetupProgressComponent::buttonClicked (juce::Button* button)
{
    if (button->getName() == "Cancel")
        onCancel();
}

void JorSetupProgressComponent::timerCallback()
{
    // No clamping: -1 (failed) gives -0.01, which the look and feel draws as an empty bar.
    progress = installerProgress / 100.0;
}
