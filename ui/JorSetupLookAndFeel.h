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
};
