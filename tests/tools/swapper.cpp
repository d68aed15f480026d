/*
    swapper: what a process of the same user tries when it wants its own package installed
    by an elevated setup: replace the setup's package while the setup prepares it.

        swapper.exe <temp directory> <replacement file> <stop file> <seconds>

    It waits for a package (*.msi) in a mif*.TMP directory of <temp directory>, then moves
    <replacement> over it again and again, as fast as it can, until <stop file> exists (the
    test's stand-in installer makes it) or the time is up. It prints one line:

        swapped after <n> attempts            exit code 1: a move succeeded
        refused <n> attempts, last error <e>  exit code 0: every move failed
        no package appeared                   exit code 2
*/

#ifndef UNICODE
 #define UNICODE
#endif

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

static std::wstring findPackage (const std::wstring& temp)
{
    WIN32_FIND_DATAW found;
    auto workspaces = FindFirstFileW ((temp + L"\\mif*.TMP").c_str(), &found);

    if (workspaces == INVALID_HANDLE_VALUE)
        return {};

    std::wstring package;

    do
    {
        auto directory = temp + L"\\" + found.cFileName;
        WIN32_FIND_DATAW inside;
        auto packages = FindFirstFileW ((directory + L"\\*.msi").c_str(), &inside);

        if (packages != INVALID_HANDLE_VALUE)
        {
            package = directory + L"\\" + inside.cFileName;
            FindClose (packages);
        }
    }
    while (package.empty() && FindNextFileW (workspaces, &found));

    FindClose (workspaces);
    return package;
}

static bool exists (const std::wstring& path)
{
    return GetFileAttributesW (path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);

    if (count != 5)
    {
        std::fprintf (stderr, "usage: swapper.exe <temp directory> <replacement file> <stop file> <seconds>\n");
        return 3;
    }

    const std::wstring temp = arguments[1], replacement = arguments[2], stop = arguments[3];
    const auto deadline = GetTickCount() + 1000 * (DWORD) _wtoi (arguments[4]);
    std::wstring package;

    while (package.empty() && GetTickCount() < deadline && ! exists (stop))
        package = findPackage (temp);

    if (package.empty())
    {
        std::printf ("no package appeared\n");
        return 2;
    }

    // Stopping at the stop file matters: once the setup has deleted its package, a move
    // would only create a new file, which is no swap.
    unsigned long attempts = 0, lastError = 0;

    while (GetTickCount() < deadline && ! exists (stop))
    {
        ++attempts;

        if (MoveFileExW (replacement.c_str(), package.c_str(), MOVEFILE_REPLACE_EXISTING))
        {
            std::printf ("swapped after %lu attempts\n", attempts);
            return 1;
        }

        lastError = GetLastError();
    }

    std::printf ("refused %lu attempts, last error %lu\n", attempts, lastError);
    LocalFree (arguments);
    return 0;
}
