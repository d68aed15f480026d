/*
    fakemsiexec: stands in for msiexec.exe where a test must see exactly what the launcher
    started, and when. It appends one UTF-8 line to the report file named by the
    environment variable JOR_FAKE_MSIEXEC_REPORT:

        <identity> <milliseconds since 1601> <its whole command line>

    then, if JOR_FAKE_MSIEXEC_HOLD names a file, waits (up to a minute) until that file
    exists, so a test can keep the launcher waiting on its installer; and exits with the
    code in JOR_FAKE_MSIEXEC_EXIT (default 0). <identity> is the
    compile-time JOR_FAKE_IDENTITY ("system" for the copy put in the system directory,
    "planted" for copies a test leaves where only a careless launcher would look).
*/

#ifndef UNICODE
 #define UNICODE
#endif

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef JOR_FAKE_IDENTITY
 #define JOR_FAKE_IDENTITY "system"
#endif

static std::string toUtf8 (const wchar_t* text)
{
    auto length = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result ((size_t) (length > 0 ? length - 1 : 0), '\0');

    if (length > 1)
        WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);

    return result;
}

int main()
{
    wchar_t report[MAX_PATH * 2] = {};
    wchar_t code[32] = {};

    FILETIME now;
    GetSystemTimeAsFileTime (&now);
    auto ticks = ((unsigned long long) now.dwHighDateTime << 32) | now.dwLowDateTime;

    if (GetEnvironmentVariableW (L"JOR_FAKE_MSIEXEC_REPORT", report, MAX_PATH * 2) > 0)
    {
        auto line = std::string (JOR_FAKE_IDENTITY) + " " + std::to_string (ticks / 10000) + " "
                  + toUtf8 (GetCommandLineW()) + "\n";

        auto file = CreateFileW (report, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (file == INVALID_HANDLE_VALUE)
        {
            std::fprintf (stderr, "fakemsiexec: CreateFileW failed, GetLastError() is %lu\n", GetLastError());
            return 125;
        }

        DWORD written = 0;
        WriteFile (file, line.data(), (DWORD) line.size(), &written, nullptr);
        CloseHandle (file);
    }

    wchar_t hold[MAX_PATH * 2] = {};

    if (GetEnvironmentVariableW (L"JOR_FAKE_MSIEXEC_HOLD", hold, MAX_PATH * 2) > 0)
        for (int i = 0; i < 600 && GetFileAttributesW (hold) == INVALID_FILE_ATTRIBUTES; ++i)
            Sleep (100);

    if (GetEnvironmentVariableW (L"JOR_FAKE_MSIEXEC_EXIT", code, 32) > 0)
        return (int) std::wcstoul (code, nullptr, 10);

    return 0;
}
