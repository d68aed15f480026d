#include "InstallerLaunch.h"
#include "InstallerCommandLine.h"
#include "LauncherCommandLine.h"
#include "DebugOutput.h"

#include <windows.h>

#include <vector>

namespace
{
    /** msiexec.exe in the system directory. Naming it in full keeps CreateProcessW from
        searching the launcher's own directory and the current directory first, where a
        download folder may hold a planted msiexec.exe.
    */
    std::optional<juce::String> systemMsiexec()
    {
        wchar_t directory[MAX_PATH] = {};
        auto length = GetSystemDirectoryW (directory, MAX_PATH);

        if (length == 0 || length >= MAX_PATH)
        {
            outputDebugPrintf (L"GetSystemDirectoryW returned %d and GetLastError() is %d", length, GetLastError());
            return {};
        }

        return juce::String (directory) + "\\msiexec.exe";
    }

    /** Waits for the installer without a time limit, answering only messages that other
        processes send to our windows meanwhile. A second launch hands its command line to
        this one that way, and the installer itself broadcasts setting changes: a launcher
        that answered nothing would keep both waiting on its time-outs.
    */
    DWORD waitForInstaller (HANDLE process)
    {
        for (;;)
        {
            auto result = MsgWaitForMultipleObjects (1, &process, FALSE, INFINITE, QS_SENDMESSAGE);

            if (result != WAIT_OBJECT_0 + 1)
                return result;

            MSG message;
            PeekMessageW (&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
}

InstallerRun LaunchInstaller (const juce::File& package, const juce::String& commandLine)
{
    auto command = composeInstallerCommandLine (package.getFullPathName(), commandLine, programNameIn (commandLine));
    auto application = systemMsiexec();

    if (! application.has_value())
        return {};

    // CreateProcessW may write into the command line, so it gets a copy of its own.
    auto wide = command.toWideCharPointer();
    std::vector<wchar_t> buffer (wide, wide + std::wcslen (wide) + 1);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};

    if (! CreateProcessW (application->toWideCharPointer(), buffer.data(), nullptr, nullptr, FALSE, 0,
                          nullptr, nullptr, &startup, &process))
    {
        outputDebugPrintf (L"CreateProcess returned error %d with command line %s\n", GetLastError(), commandLine);
        return {};
    }

    if (process.hThread != nullptr)
        CloseHandle (process.hThread);

    if (process.hProcess == nullptr)
    {
        outputDebugPrintf (L"CreateProcess: no process created");
        return {};
    }

    auto waitResult = waitForInstaller (process.hProcess);
    const auto waitError = GetLastError();   // before a log line can overwrite it

    if (waitResult != WAIT_OBJECT_0)
    {
        outputDebugPrintf (L"LaunchInstaller: unepxected return from MsgWaitForMultipleObjects");

        if (waitResult == WAIT_FAILED)
            outputDebugPrintf (L"MsgWaitForMultipleObjects returned WAIT_FAILED and GetLastError() is %d", waitError);
    }

    DWORD exitCode = 0;
    const bool exitCodeKnown = GetExitCodeProcess (process.hProcess, &exitCode) != 0;

    if (! exitCodeKnown)
        outputDebugPrintf (L"GetExitCodeProcess returned 0 and GetLastError() is %d", GetLastError());

    CloseHandle (process.hProcess);
    return interpretInstallerWait (waitResult == WAIT_OBJECT_0, exitCodeKnown, exitCode);
}
