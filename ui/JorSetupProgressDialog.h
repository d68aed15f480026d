#pragma once

#include "WindowText.h"

#include <juce_gui_basics/juce_gui_basics.h>

class JorSetupProgressComponent;

/** The one window of a run: fixed at 480 by 160, centred, with the system's own title bar
    and no window buttons, holding a JorSetupProgressComponent. It is on screen and active,
    with Cancel focused, from the moment it is constructed; a close request from the system
    leaves it open, as Cancel is the only way to end a run from here.
*/
class JorSetupProgressDialog  : public juce::ResizableWindow
{
public:
    explicit JorSetupProgressDialog (const WindowText& text);
    ~JorSetupProgressDialog() override;

    /** The window's content, for what Cancel does (see JorSetupProgressComponent). */
    JorSetupProgressComponent& getProgressComponent() noexcept  { return *progressComponent; }

private:
    JorSetupProgressComponent* progressComponent = nullptr;   // owned by the content slot

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JorSetupProgressDialog)
};
