/*
    dbgrun: runs one child process and records what it says through OutputDebugString,
    plus its full 32-bit exit code.

        dbgrun.exe [--log FILE] [--exit-code FILE] [--cwd DIR]
                   (--command-file FILE | -- <child command line>)

    How: dbgrun is the system-wide debug-output monitor while the child runs. With no
    debugger attached, OutputDebugString hands its text to whoever owns the shared buffer
    "DBWIN_BUFFER" (a 4 KiB section whose first DWORD is the writer's process id),
    signalling "DBWIN_DATA_READY" and waiting for "DBWIN_BUFFER_READY" before the next
    string. Nothing here debugs the child, so it runs exactly as it would for a user, also
    where 32-bit code runs under CPU emulation, which breakpoints and single steps do not
    survive.

    What the channel carries: each string in the ANSI code page (wide text is converted
    by OutputDebugStringW first, so characters outside that code page arrive as '?'), cut
    at 4091 bytes. Strings of other processes (an installer the child starts) are left out.
    Only one monitor can own the buffer in a Wine prefix: a dbgrun started while another
    one runs still runs its child and records its exit code, but says on stderr that it
    records no debug output, and leaves the log empty.

    Why the raw command line: `wine prog.exe args` rebuilds the Windows command line from
    Unix argv, so quoting and spacing are not what the test wrote. After ` -- ` the child
    gets the rest of dbgrun's command line untouched; --command-file hands over an exact
    UTF-8 command line (one trailing newline is dropped, since shells like adding one).

    The log holds each debug string verbatim in UTF-8, with nothing added between them;
    the launcher's logger ends its lines with a newline itself. Writes are unbuffered, so
    a test that gets killed still has everything up to that point.

    dbgrun's own failures exit with 125 (bad usage or I/O) or 127 (child did not start)
    and write no exit-code file, so a test can tell them from the child's.
*/

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
    constexpr int exitUsage = 125;
    constexpr int exitCouldNotStart = 127;
    constexpr DWORD monitorBufferSize = 4096;

    void logFailure (const char* call)
    {
        std::fprintf (stderr, "dbgrun: %s failed, GetLastError() = %lu\n", call, (unsigned long) GetLastError());
    }

    std::string convert (const wchar_t* text, int length)
    {
        std::string result;
        auto needed = WideCharToMultiByte (CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);

        if (needed > 0)
        {
            result.resize ((size_t) needed);
            WideCharToMultiByte (CP_UTF8, 0, text, length, result.data(), needed, nullptr, nullptr);
        }

        return result;
    }

    std::wstring convert (UINT codePage, const char* text, int length)
    {
        std::wstring result;
        auto needed = MultiByteToWideChar (codePage, 0, text, length, nullptr, 0);

        if (needed > 0)
        {
            result.resize ((size_t) needed);
            MultiByteToWideChar (codePage, 0, text, length, result.data(), needed);
        }

        return result;
    }

    /** A file that dbgrun writes, or its standard output; closed when it goes. */
    class OutputFile
    {
    public:
        explicit OutputFile (const std::wstring& path)
        {
            if (path.empty())
                return;

            handle = CreateFileW (path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            owned = true;

            if (handle == INVALID_HANDLE_VALUE)
                logFailure ("CreateFileW");
        }

        ~OutputFile()
        {
            if (owned && isOpen())
                CloseHandle (handle);
        }

        OutputFile (const OutputFile&) = delete;
        OutputFile& operator= (const OutputFile&) = delete;

        bool isOpen() const     { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

        bool write (const std::string& bytes)
        {
            DWORD written = 0;

            if (bytes.empty())
                return true;

            if (! isOpen() || ! WriteFile (handle, bytes.data(), (DWORD) bytes.size(), &written, nullptr)
                  || written != bytes.size())
            {
                logFailure ("WriteFile");
                return false;
            }

            return true;
        }

    private:
        HANDLE handle = GetStdHandle (STD_OUTPUT_HANDLE);
        bool owned = false;
    };

    bool readWholeFile (const std::wstring& path, std::string& contents)
    {
        auto file = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

        if (file == INVALID_HANDLE_VALUE)
        {
            logFailure ("CreateFileW");
            return false;
        }

        char chunk[4096];
        DWORD got = 0;
        bool ok = true;

        while ((ok = ReadFile (file, chunk, sizeof (chunk), &got, nullptr)) && got > 0)
            contents.append (chunk, got);

        if (! ok)
            logFailure ("ReadFile");

        CloseHandle (file);
        return ok;
    }

    //==============================================================================
    /** The receiving end of OutputDebugString: owns the shared buffer and its two events
        for as long as it lives.
    */
    class DebugOutputMonitor
    {
    public:
        DebugOutputMonitor()
        {
            mapping = CreateFileMappingW (INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, monitorBufferSize, L"DBWIN_BUFFER");

            if (mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS)
                return;

            view = static_cast<const char*> (MapViewOfFile (mapping, FILE_MAP_READ, 0, 0, monitorBufferSize));
            bufferReady = CreateEventW (nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
            dataReady = CreateEventW (nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
        }

        ~DebugOutputMonitor()
        {
            if (view != nullptr)       UnmapViewOfFile (view);
            if (bufferReady != nullptr) CloseHandle (bufferReady);
            if (dataReady != nullptr)   CloseHandle (dataReady);
            if (mapping != nullptr)     CloseHandle (mapping);
        }

        DebugOutputMonitor (const DebugOutputMonitor&) = delete;
        DebugOutputMonitor& operator= (const DebugOutputMonitor&) = delete;

        bool isActive() const   { return view != nullptr && bufferReady != nullptr && dataReady != nullptr; }

        /** Records the strings of one process until it has ended; false on an I/O failure. */
        bool recordUntilExit (HANDLE process, DWORD processId, OutputFile& log)
        {
            if (! isActive())
                return WaitForSingleObject (process, INFINITE) == WAIT_OBJECT_0;

            const HANDLE events[] = { dataReady, process };
            SetEvent (bufferReady);

            for (;;)
            {
                // The data event comes first, so a string written just before the exit is
                // taken before the exit is.
                auto result = WaitForMultipleObjects (2, events, FALSE, INFINITE);

                if (result == WAIT_OBJECT_0)
                {
                    if (! take (processId, log))
                        return false;

                    SetEvent (bufferReady);
                }
                else if (result == WAIT_OBJECT_0 + 1)
                {
                    return WaitForSingleObject (dataReady, 0) != WAIT_OBJECT_0 || take (processId, log);
                }
                else
                {
                    logFailure ("WaitForMultipleObjects");
                    return false;
                }
            }
        }

    private:
        bool take (DWORD processId, OutputFile& log)
        {
            DWORD writer = 0;
            std::memcpy (&writer, view, sizeof (writer));

            if (writer != processId)
                return true;

            auto* text = view + sizeof (DWORD);
            auto length = (int) strnlen (text, monitorBufferSize - sizeof (DWORD));
            auto wide = convert (CP_ACP, text, length);
            return log.write (convert (wide.data(), (int) wide.size()));
        }

        HANDLE mapping = nullptr, bufferReady = nullptr, dataReady = nullptr;
        const char* view = nullptr;
    };

    //==============================================================================
    void printUsage()
    {
        std::fprintf (stderr,
                      "usage: dbgrun.exe [--log FILE] [--exit-code FILE] [--cwd DIR]\n"
                      "                  (--command-file FILE | -- CHILD COMMAND LINE)\n");
    }

    struct Options
    {
        std::wstring log, exitCode, workingDir, commandFile, childCommandLine;
        bool valid = true;
    };

    /** dbgrun's own options come first; everything after " -- " is the child's, untouched. */
    Options parseOptions (const wchar_t* raw)
    {
        Options options;
        std::wstring own (raw);

        if (auto separator = own.find (L" -- "); separator != std::wstring::npos)
        {
            options.childCommandLine = own.substr (separator + 4);
            own.resize (separator);
        }

        int count = 0;
        auto** args = CommandLineToArgvW (own.c_str(), &count);

        if (args == nullptr)
        {
            logFailure ("CommandLineToArgvW");
            options.valid = false;
            return options;
        }

        for (int i = 1; i < count && options.valid; ++i)
        {
            std::wstring option (args[i]);
            bool hasValue = i + 1 < count;

            if (option == L"--log" && hasValue)                 options.log = args[++i];
            else if (option == L"--exit-code" && hasValue)      options.exitCode = args[++i];
            else if (option == L"--command-file" && hasValue)   options.commandFile = args[++i];
            else if (option == L"--cwd" && hasValue)            options.workingDir = args[++i];
            else                                                options.valid = false;
        }

        LocalFree (args);

        if (! options.commandFile.empty() && ! options.childCommandLine.empty())
            options.valid = false;

        return options;
    }
}

//==============================================================================
int main()
{
    auto options = parseOptions (GetCommandLineW());

    if (options.valid && ! options.commandFile.empty())
    {
        std::string utf8;

        if (! readWholeFile (options.commandFile, utf8))
            return exitUsage;

        if (! utf8.empty() && utf8.back() == '\n')
            utf8.pop_back();
        if (! utf8.empty() && utf8.back() == '\r')
            utf8.pop_back();

        options.childCommandLine = convert (CP_UTF8, utf8.data(), (int) utf8.size());
    }

    if (! options.valid || options.childCommandLine.empty())
    {
        printUsage();
        return exitUsage;
    }

    OutputFile log (options.log);

    if (! log.isOpen())
        return exitUsage;

    // The monitor must own the buffer before the child can say anything.
    DebugOutputMonitor monitor;

    if (! monitor.isActive())
        std::fprintf (stderr, "dbgrun: another debug-output monitor runs here; recording no debug output\n");

    // CreateProcessW may write into the command line buffer, so it must be our own copy.
    std::vector<wchar_t> commandLine (options.childCommandLine.begin(), options.childCommandLine.end());
    commandLine.push_back (0);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION child {};

    if (! CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          options.workingDir.empty() ? nullptr : options.workingDir.c_str(),
                          &startup, &child))
    {
        logFailure ("CreateProcessW");
        return exitCouldNotStart;
    }

    CloseHandle (child.hThread);
    auto recorded = monitor.recordUntilExit (child.hProcess, child.dwProcessId, log);

    DWORD exitCode = 0;

    if (! GetExitCodeProcess (child.hProcess, &exitCode))
    {
        logFailure ("GetExitCodeProcess");
        recorded = false;
    }

    CloseHandle (child.hProcess);

    if (! recorded)
        return exitUsage;

    if (! options.exitCode.empty())
    {
        OutputFile codeFile (options.exitCode);

        if (! codeFile.isOpen() || ! codeFile.write (std::to_string (exitCode) + "\n"))
            return exitUsage;
    }

    return (int) exitCode;
}
