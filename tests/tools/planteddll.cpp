/*
    planteddll: what somebody might leave beside a setup program in a download folder, under
    the name of a system DLL. Loaded into a process, it writes "<its own path>.loaded" and
    stays; it exports nothing, so a process that really called into it would fail.
*/

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        wchar_t path[MAX_PATH + 16] = {};
        auto length = GetModuleFileNameW (instance, path, MAX_PATH);

        if (length > 0 && length < MAX_PATH)
        {
            lstrcatW (path, L".loaded");
            auto marker = CreateFileW (path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

            if (marker != INVALID_HANDLE_VALUE)
                CloseHandle (marker);
        }
    }

    return TRUE;
}
