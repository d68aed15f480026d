/*
    endsession: ends the session for one window's process the way Windows does at log-off:
    WM_QUERYENDSESSION, then WM_ENDSESSION, and then the process is ended at once, as
    Windows may do as soon as WM_ENDSESSION has been answered.

        endsession.exe "<window title>"

    Both messages are queued before the window gets to either, so that it handles them one
    after the other without returning to its message loop in between: the worst case, in
    which nothing that the application merely posts to itself runs before the end.

    Exits with 0 once the process has been ended, 1 when there was no such window or the
    process could not be ended.
*/

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    auto window = count == 2 ? FindWindowW (nullptr, arguments[1]) : nullptr;

    if (window == nullptr)
    {
        std::fprintf (stderr, "endsession: no window with that title\n");
        return 1;
    }

    DWORD processId = 0;
    GetWindowThreadProcessId (window, &processId);
    auto process = OpenProcess (PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);

    if (process == nullptr)
    {
        std::fprintf (stderr, "endsession: OpenProcess failed, GetLastError() is %lu\n", GetLastError());
        return 1;
    }

    SendNotifyMessageW (window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    SendMessageW (window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);

    auto ended = TerminateProcess (process, 0) != 0 || WaitForSingleObject (process, 0) == WAIT_OBJECT_0;
    WaitForSingleObject (process, 10000);
    CloseHandle (process);
    LocalFree (arguments);
    return ended ? 0 : 1;
}
