// The launcher's progress window on its own, with its look and feel, its manifest and its
// words from this program's resources (the launcher's), for tests that must look at it or
// press keys on it for as long as they need:
//
//   progress_dialog_check show PERCENT   shows the window at PERCENT (-1 is a failed run)
//                                        until the process is ended; prints "shown WxH" (the
//                                        client area in pixels) once it is up, "cancel" at
//                                        each press of Cancel, and "unused KEY" for each key
//                                        that nothing in the window took.
//   progress_dialog_check accessibility  shows it at 57 and prints what screen readers get:
//                                        one line per element, "role|title|value|focused",
//                                        the window first, then its descendants in order.

#include "InstallerProgress.h"
#include "JorSetupLookAndFeel.h"
#include "JorSetupProgressComponent.h"
#include "JorSetupProgressDialog.h"

#include <ProductConstants.h>

#include <windows.h>

#include <cstdio>

namespace
{
    void say (const juce::String& line)
    {
        std::printf ("%s\n", line.toRawUTF8());
        std::fflush (stdout);
    }

    juce::String roleName (juce::AccessibilityRole role)
    {
        switch (role)
        {
            case juce::AccessibilityRole::window:       return "window";
            case juce::AccessibilityRole::label:        return "label";
            case juce::AccessibilityRole::staticText:   return "staticText";
            case juce::AccessibilityRole::progressBar:  return "progressBar";
            case juce::AccessibilityRole::button:       return "button";
            case juce::AccessibilityRole::group:        return "group";
            case juce::AccessibilityRole::unspecified:  return "unspecified";
            case juce::AccessibilityRole::ignored:      return "ignored";
            default:                                    return juce::String ((int) role);
        }
    }

    void describe (const juce::AccessibilityHandler& handler)
    {
        if (! handler.isIgnored())
        {
            auto* value = handler.getValueInterface();
            say (roleName (handler.getRole()) + "|" + handler.getTitle()
                 + "|" + (value != nullptr ? value->getCurrentValueAsString() : juce::String())
                 + "|" + (handler.getComponent().hasKeyboardFocus (false) ? "focused" : ""));
        }

        for (auto* child : handler.getChildren())
            describe (*child);
    }

    /** Keys that reach the window and are used by nothing in it, such as F5: once one is
        reported, everything typed before it has been handled. It passes them on, so that
        the system still does with them what it would (Alt+F4).
    */
    struct UnusedKeys  : public juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            say ("unused " + key.getTextDescription());
            return false;
        }
    };

    /** An application of its own, as the launcher is one: the framework makes only an
        application's windows aware of the monitor's DPI.
    */
    class ProgressDialogCheck  : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override        { return "progress_dialog_check"; }
        const juce::String getApplicationVersion() override     { return JOR_VERSION_STRING; }
        bool moreThanOneInstanceAllowed() override              { return true; }

        void initialise (const juce::String&) override
        {
            auto args = getCommandLineParameterArray();
            const bool show = args.size() == 2 && args[0] == "show";

            if (! show && ! (args.size() == 1 && args[0] == "accessibility"))
            {
                std::fprintf (stderr, "usage: progress_dialog_check show PERCENT | accessibility\n");
                setApplicationReturnValue (2);
                quit();
                return;
            }

            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
            installerProgress = show ? args[1].getIntValue() : 57;

            dialog = std::make_unique<JorSetupProgressDialog> (WindowText::fromResources());
            // Stays open, so that a test can tell how many presses reached Cancel.
            dialog->getProgressComponent().onCancel = [] { say ("cancel"); };
            dialog->addKeyListener (&unusedKeys);

            if (show)
            {
                RECT client {};
                GetClientRect ((HWND) dialog->getWindowHandle(), &client);
                say ("shown " + juce::String (client.right) + "x" + juce::String (client.bottom));
                return;
            }

            // Long enough for the window's first ticks to have passed the value to the bar.
            juce::Timer::callAfterDelay (500, [this]
            {
                if (auto* handler = dialog->getAccessibilityHandler())
                    describe (*handler);

                quit();
            });
        }

        void shutdown() override
        {
            dialog.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

    private:
        JorSetupLookAndFeel lookAndFeel;
        UnusedKeys unusedKeys;
        std::unique_ptr<JorSetupProgressDialog> dialog;
    };

    juce::JUCEApplicationBase* createApplication()
    {
        return new ProgressDialogCheck();
    }
}

int main()
{
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main();
}
