// The process entry. Before it runs, app/DllSearch_windows.cpp has limited the DLL search.

#include "JorSetupApplication.h"

#include <windows.h>

namespace
{
    juce::JUCEApplicationBase* createApplication()
    {
        return new JorSetupApplication();
    }
}

int WINAPI WinMain (HINSTANCE, HINSTANCE, LPSTR, int)
{
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main();
}
