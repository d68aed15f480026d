/*
    planteddll: what somebody might leave beside a setup program in a download folder, under
    the name of a system DLL. Loaded into a process, it appends the path of that process's
    exe as one line to "<its own path>.loaded" and stays; it exports nothing, so a process
    that really called into it would fail.
*/

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;

    wchar_t marker[MAX_PATH + 16] = {};
    auto length = GetModuleFileNameW (instance, marker, MAX_PATH);

    if (length == 0 || length >= MAX_PATH)
        return TRUE;

    lstrcatW (marker, L".loaded");

    wchar_t process[MAX_PATH] = {};
    char line[3 * MAX_PATH + 2] = {};
    auto processLength = GetModuleFileNameW (nullptr, process, MAX_PATH);
    auto lineLength = WideCharToMultiByte (CP_UTF8, 0, process, (int) processLength, line, 3 * MAX_PATH, nullptr, nullptr);
    line[lineLength++] = '\n';

    auto file = CreateFileW (marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file != INVALID_HANDLE_VALUE)
    {
        DWORD written = 0;
        WriteFile (file, line, (DWORD) lineLength, &written, nullptr);
        CloseHandle (file);
    }

    return TRUE;
}
