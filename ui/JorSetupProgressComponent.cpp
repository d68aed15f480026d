#include "JorSetupProgressComponent.h"
#include "InstallerProgress.h"
#include "ProgressLayout.h"

JorSetupProgressComponent::JorSetupProgressComponent()
{
    messageLabel = std::make_unique<juce::Label> ("message", "Please wait while we prepare to install Jor.");
    addAndMakeVisible (messageLabel.get());
    messageLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0xffeeeeee));
    messageLabel->setColour (juce::Label::textColourId, juce::Colour (0xff444444));
    messageLabel->setFont (juce::Font (20.0f, juce::Font::plain));

    progressBar = std::make_unique<juce::ProgressBar> (progress);
    addAndMakeVisible (progressBar.get());
    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff7690aa));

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

void JorSetupProgressComponent::resized()
{
    auto layout = ProgressLayout::forContent (getWidth(), getHeight());
    auto place = [] (juce::Component& c, const ProgressLayout::Bounds& b) { c.setBounds (b.x, b.y, b.width, b.height); };

    place (*messageLabel, layout.message);
    place (*progressBar, layout.bar);
    place (*cancelButton, layout.cancelButton);
}

void JorSetupProgressComponent::buttonClicked (juce::Button* button)
{
    if (button->getName() == "Cancel")
        juce::JUCEApplication::quit();
}

void JorSetupProgressComponent::timerCallback()
{
    // No clamping: -1 (failed) gives -0.01, which the bar draws as empty.
    progress = installerProgress / 100.0;
}
