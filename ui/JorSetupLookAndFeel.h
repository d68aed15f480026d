#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's current look in its light scheme: the window is one even light grey
    with dark text, where the framework's default would be dark.
*/
class JorSetupLookAndFeel  : public juce::LookAndFeel_V4
{
public:
    JorSetupLookAndFeel()
        : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getLightColourScheme())
    {
    }

    /** A value below 0 (a failed run) draws an empty bar: the framework would draw its
        busy animation, which says the opposite.
    */
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                          double progress, const juce::String& textToShow) override
    {
        if (progress < 0.0)
            LookAndFeel_V4::drawProgressBar (g, bar, width, height, 0.0, {});
        else
            LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, textToShow);
    }
};
