/*
    A child for checking dbgrun itself: says known things through both flavours of
    OutputDebugString, reports the command line and working directory it was given,
    and exits with a code chosen by the test.

        dbgtestchild.exe [--exit N] [anything else, echoed back]

    The strings are chosen to catch the ways a capture can garble them: letters outside
    ASCII (within the ANSI code page, which is all that the debug-output channel carries),
    lines far longer than Wine's own trace shows, empty strings and strings without a line
    break.
*/

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

#include <cwchar>
#include <string>

int main()
{
    const auto* commandLine = GetCommandLineW();

    std::wstring line = L"cmdline=[";
    line += commandLine;
    line += L"]\n";
    OutputDebugStringW (line.c_str());

    wchar_t dir[MAX_PATH + 1] = {};

    if (GetCurrentDirectoryW (MAX_PATH, dir) == 0)
        return 1;

    line = L"cwd=[";
    line += dir;
    line += L"]\n";
    OutputDebugStringW (line.c_str());

    OutputDebugStringW (L"letters: caf\u00e9 J\u00f6rg \u00c6\n");

    std::wstring longLine = L"long:";
    for (int i = 0; i < 150; ++i)
        longLine += L"0123456789";
    longLine += L":end\n";
    OutputDebugStringW (longLine.c_str());

    OutputDebugStringA ("ansi: plain\n");

    // An empty string must not appear as anything in the log.
    OutputDebugStringW (L"");

    OutputDebugStringW (L"no newline");
    OutputDebugStringW (L"|joined\n");

    unsigned long exitCode = 3010;
    const auto* exitArg = std::wcsstr (commandLine, L"--exit ");

    if (exitArg != nullptr)
        exitCode = std::wcstoul (exitArg + 7, nullptr, 10);

    return (int) exitCode;
}
