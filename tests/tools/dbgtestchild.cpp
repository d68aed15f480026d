/*
    A child for checking dbgrun itself: says known things through both flavours of
    OutputDebugString, reports the command line and working directory it was given,
    and exits with a code chosen by the test.

        dbgtestchild.exe [--exit N] [anything else, echoed back]

    The strings are chosen to catch the ways Wine's own debug channel garbles them:
    text outside cp1252 (and outside the BMP), lines far longer than 300 chars.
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

    OutputDebugStringW (L"unicode: caf\u00e9 \u65e5\u672c\u8a9e \U0001F600 \u0416\n");

    std::wstring longLine = L"long:";
    for (int i = 0; i < 150; ++i)
        longLine += L"0123456789";
    longLine += L":end\n";
    OutputDebugStringW (longLine.c_str());

    // Past 65535, where a 16-bit length field would wrap.
    const std::wstring hugeLine = L"huge:" + std::wstring (70000, L'x') + L":end\n";
    OutputDebugStringW (hugeLine.c_str());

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
