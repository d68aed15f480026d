#include "WindowsBitness.h"
#include "SetupDecisions.h"

#include <windows.h>

bool is64BitWindows()
{
    // GetSystemWow64DirectoryW is looked up at run time: a 32-bit Windows may not have it,
    // and a static import would keep the launcher from starting there at all.
    using GetSystemWow64DirectoryFn = UINT (WINAPI*) (LPWSTR, UINT);

    auto kernel = GetModuleHandleA ("kernel32.dll");

    if (kernel == nullptr)
        return windowsIs64Bit (false, false, 0);

    auto probe = reinterpret_cast<GetSystemWow64DirectoryFn> (reinterpret_cast<void*> (GetProcAddress (kernel, "GetSystemWow64DirectoryW")));

    if (probe == nullptr)
        return windowsIs64Bit (false, false, 0);

    wchar_t directory[MAX_PATH];
    auto succeeded = probe (directory, MAX_PATH) != 0;
    return windowsIs64Bit (true, succeeded, succeeded ? 0 : GetLastError());
}
