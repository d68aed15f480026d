// The process entry. Its first act hardens the DLL search, before any framework code runs:
// Windows would otherwise look for DLLs that are not on its KnownDLLs list in the
// launcher's own directory first, and a launcher usually runs from a download folder where
// anybody may have left a DLL of the right name. Keep it first.

#include "JorSetupApplication.h"
#include "DebugOutput.h"

#include <windows.h>

namespace
{
    void restrictDllSearchToSystem32()
    {
        // Looked up at run time: Windows 7 without its 2011 loader update lacks it, and the
        // launcher must still start there.
        using SetDefaultDllDirectoriesFn = BOOL (WINAPI*) (DWORD);

        auto kernel = GetModuleHandleW (L"kernel32.dll");
        auto setDefaultDllDirectories = kernel == nullptr ? nullptr
            : reinterpret_cast<SetDefaultDllDirectoriesFn> (reinterpret_cast<void*> (GetProcAddress (kernel, "SetDefaultDllDirectories")));

        if (setDefaultDllDirectories == nullptr)
        {
            // The next best thing: at least take the current directory out of the search.
            SetDllDirectoryW (L"");
            return;
        }

        if (! setDefaultDllDirectories (LOAD_LIBRARY_SEARCH_SYSTEM32))
            outputDebugPrintf (L"SetDefaultDllDirectories returned 0 and GetLastError() is %d", GetLastError());
    }

    juce::JUCEApplicationBase* createApplication()
    {
        return new JorSetupApplication();
    }
}

int WINAPI WinMain (HINSTANCE, HINSTANCE, LPSTR, int)
{
    restrictDllSearchToSystem32();

    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main();
}
