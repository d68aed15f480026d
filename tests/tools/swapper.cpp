/*
    swapper: what another process of the same user tries when it wants its own package
    installed by a setup, or the setup's cleanup steered elsewhere: tamper with the setup's
    workspace while the setup prepares and installs it.

        swapper.exe <temp directory> <replacement file> <stop file> <seconds>

    From its start (it creates <stop file>.ready then, so that a test can start the setup
    after it) until <stop file> exists, or the time is up, it looks, as fast as it can,
    for mif*.TMP entries in <temp directory>, and on each one tries to rename it, to put
    <replacement> in its place and to remove it. In a directory it also tries to put
    <replacement> in the place of the package (Jor5_x86.msi or Jor5_x64.msi), to rename
    the package away and to delete it. It prints one line:

        <what> succeeded after <n> attempts         exit code 1
        refused <n> attempts, last error <e>        exit code 0: every attempt failed
        no workspace appeared                       exit code 2

    It looks packages up by name, not by listing the workspace: a setup may hold its
    workspace open in a way that keeps others from listing it.

    Once <stop file>.installed exists (the test's stand-in installer makes it when it is done
    with the package), it leaves the package alone, says so by creating <stop file>.released
    (for which the stand-in installer waits before it exits), and goes on with the workspace
    only. The setup lets go of its package to delete it once the installer has exited, and
    from that moment on Windows only the workspace's DACL keeps a same-user process out of an
    elevated setup's package; Wine does not enforce DACLs.
*/

#ifndef UNICODE
 #define UNICODE
#endif

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    struct Entry
    {
        std::wstring path;
        bool isDirectory;
    };

    /** Every mif*.TMP entry, files as well: a name that a setup reserves with a file before
        it makes its directory there is as much a target as the directory.
    */
    std::vector<Entry> findEntries (const std::wstring& temp)
    {
        std::vector<Entry> found;
        WIN32_FIND_DATAW entry;
        auto search = FindFirstFileW ((temp + L"\\mif*.TMP").c_str(), &entry);

        if (search == INVALID_HANDLE_VALUE)
            return found;

        do
        {
            found.push_back ({ temp + L"\\" + entry.cFileName, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 });
        }
        while (FindNextFileW (search, &entry));

        FindClose (search);
        return found;
    }

    bool exists (const std::wstring& path)
    {
        return GetFileAttributesW (path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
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
    const std::wstring stolen = temp + L"\\stolen", installed = stop + L".installed", released = stop + L".released";
    const auto deadline = GetTickCount() + 1000 * (DWORD) _wtoi (arguments[4]);
    unsigned long attempts = 0, lastError = 0;
    bool seen = false;

    CloseHandle (CreateFileW ((stop + L".ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

    // False, having said so, when the attack succeeded.
    auto refused = [&attempts, &lastError] (const char* what, bool succeeded)
    {
        ++attempts;

        if (succeeded)
        {
            std::printf ("%s succeeded after %lu attempts\n", what, attempts);
            return false;
        }

        lastError = GetLastError();
        return true;
    };

    while (GetTickCount() < deadline && ! exists (stop))
    {
        for (auto& [workspace, isDirectory] : findEntries (temp))
        {
            seen = true;

            for (auto name : { L"\\Jor5_x86.msi", L"\\Jor5_x64.msi" })
            {
                if (! isDirectory)
                    break;

                if (exists (installed))
                {
                    CloseHandle (CreateFileW (released.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
                    break;
                }

                auto package = workspace + name;

                // Only where a package stands: a move would otherwise put one where there is
                // none yet, which the workspace's DACL stops on Windows and Wine does not.
                if (! refused ("swap", exists (package) && MoveFileExW (replacement.c_str(), package.c_str(), MOVEFILE_REPLACE_EXISTING))
                     || ! refused ("package rename", MoveFileExW (package.c_str(), (stolen + L".msi").c_str(), 0) != 0)
                     || ! refused ("package delete", DeleteFileW (package.c_str()) != 0))
                    return 1;
            }

            if (! refused ("workspace rename", MoveFileExW (workspace.c_str(), stolen.c_str(), 0) != 0)
                 // ReplaceFileW, unlike a move, puts nothing where the entry has just gone.
                 || ! refused ("workspace replacement", ReplaceFileW (workspace.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr) != 0)
                 || ! refused ("workspace removal", (isDirectory ? RemoveDirectoryW (workspace.c_str()) : DeleteFileW (workspace.c_str())) != 0))
                return 1;
        }
    }

    LocalFree (arguments);

    if (! seen)
    {
        std::printf ("no workspace appeared\n");
        return 2;
    }

    std::printf ("refused %lu attempts, last error %lu\n", attempts, lastError);
    return 0;
}
