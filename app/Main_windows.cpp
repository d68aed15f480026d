// The process entry. The first code of ours to run hardens the DLL search: Windows would
// otherwise look for DLLs that are not on its KnownDLLs list in the launcher's own
// directory first, and a launcher usually runs from a download folder where anybody may
// have left a DLL of the right name. The exe imports KnownDLLs only and loads everything
// else on first use (see cmake/DelayLoad.cmake), so nothing is loaded from that folder
// before this has run. It runs as a constructor of the highest priority, before the
// framework's static objects, which may already call into a delay-loaded DLL. Keep it first.

#include "JorSetupApplication.h"

#include <windows.h>

#include <cwchar>

namespace
{
    __attribute__ ((constructor (101))) void restrictDllSearchToSystem32()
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
        {
            // The framework's logger is not there yet this early.
            wchar_t message[96];
            std::swprintf (message, 96, L"SetDefaultDllDirectories returned 0 and GetLastError() is %lu\n", GetLastError());
            OutputDebugStringW (message);
        }
    }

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
