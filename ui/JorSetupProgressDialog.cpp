#include "JorSetupProgressDialog.h"
#include "JorSetupProgressComponent.h"

JorSetupProgressDialog::JorSetupProgressDialog (const WindowText& text)
    : juce::ResizableWindow (text.title, juce::Colour (0xffeeeeee), true)
{
    // What screen readers call the window; the framework would give the application's name.
    setTitle (text.title);

    setUsingNativeTitleBar (true);
    centreWithSize (480, 160);
    setDropShadowEnabled (false);
    setResizable (false, false);

    progressComponent = new JorSetupProgressComponent (text.message);
    setContentOwned (progressComponent, false);

    // The framework shows a window without activating it, which would leave the keyboard
    // with whatever window the user started the launcher from.
    setVisible (true);
    toFront (true);
    progressComponent->focusCancel();
}

JorSetupProgressDialog::~JorSetupProgressDialog() = default;
