// The first code of ours to run: it limits the DLL search to System32.
//
// Windows looks for a DLL that is not on its KnownDLLs list in the program's own directory
// first, and a setup program usually runs from a download folder where any web page may
// have left a DLL of the right name. The exe therefore imports kernel32, msvcrt and ntdll
// only (always mapped from System32); every other DLL is delay-loaded (cmake/DelayLoad.cmake),
// so neither it nor anything it imports is looked for until this has run. It runs as a
// constructor of the highest priority, before the framework's static objects, which may
// already call into a delay-loaded DLL. Keep it first, keep it calling kernel32 only.

#include <windows.h>

#include <cwchar>

namespace
{
    /** The framework's logger is not there yet this early. */
    void logFailure (const wchar_t* call)
    {
        wchar_t message[128];
        std::swprintf (message, 128, L"%ls returned 0 and GetLastError() is %lu", call, GetLastError());
        OutputDebugStringW (message);
    }

    __attribute__ ((constructor (101))) void restrictDllSearchToSystem32()
    {
        // Looked up at run time: Windows 7 without its 2011 loader update lacks it, and the
        // launcher must still start there.
        using SetDefaultDllDirectoriesFn = BOOL (WINAPI*) (DWORD);

        auto kernel = GetModuleHandleW (L"kernel32.dll");
        auto setDefaultDllDirectories = kernel == nullptr ? nullptr
            : reinterpret_cast<SetDefaultDllDirectoriesFn> (reinterpret_cast<void*> (GetProcAddress (kernel, "SetDefaultDllDirectories")));

        if (setDefaultDllDirectories != nullptr && setDefaultDllDirectories (LOAD_LIBRARY_SEARCH_SYSTEM32))
            return;

        if (setDefaultDllDirectories != nullptr)
            logFailure (L"SetDefaultDllDirectories");
        else
            OutputDebugStringW (L"SetDefaultDllDirectories is missing: only the current directory leaves the DLL search");

        // The next best thing: at least take the current directory out of the search.
        if (! SetDllDirectoryW (L""))
            logFailure (L"SetDllDirectoryW");
    }
}
