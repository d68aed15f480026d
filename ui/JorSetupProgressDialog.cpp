#include "JorSetupProgressDialog.h"
#include "JorSetupProgressComponent.h"

JorSetupProgressDialog::JorSetupProgressDialog (const juce::String& title)
    : juce::ResizableWindow (title, juce::Colour (0xffeeeeee), true)
{
    setUsingNativeTitleBar (true);
    centreWithSize (480, 160);
    setDropShadowEnabled (false);
    setResizable (false, false);

    progressComponent = new JorSetupProgressComponent();
    setContentOwned (progressComponent, false);

    setVisible (true);
}

JorSetupProgressDialog::~JorSetupProgressDialog() = default;
