/*
    dbgrun: runs one child process under the Win32 debugging API and records what
    it says through OutputDebugString, plus its full 32-bit exit code.

        dbgrun.exe [--log FILE] [--exit-code FILE] [--cwd DIR]
                   (--command-file FILE | -- <child command line>)

    Why a debugger: under Wine 8, WINEDEBUG=+debugstr does not show
    OutputDebugStringW at all, and the warn+seh lines that do show it are escaped,
    code-page converted and truncated. A debugger gets the child's own buffer.

    Why the raw command line: `wine prog.exe args` rebuilds the Windows command
    line from Unix argv, so quoting and spacing are not what the test wrote. After
    `--` the child gets the rest of dbgrun's command line untouched; when even that
    has gone through Wine's rebuilding, --command-file hands over an exact UTF-8
    command line (one trailing newline is dropped, since shells like adding one).

    Wine 8 also turns OutputDebugStringW into OutputDebugStringA before the
    debugger sees it, so anything outside the ANSI code page arrives as '?'. To get
    the child's real text, dbgrun plants a breakpoint on the hot-patch prologue of
    OutputDebugStringW (mov edi, edi), reads the wide string from the call's
    argument, and drops the ANSI copy that follows on the same thread. Where the
    prologue is not there, it falls back to whatever the debug events carry.

    The log holds each debug string verbatim in UTF-8, with nothing added between
    them; JUCE's Logger ends its lines with a newline itself. Writes are unbuffered
    so a test that gets killed still has everything up to that point.

    dbgrun's own failures exit with 125 (bad usage or I/O) or 127 (child did not
    start) and write no exit-code file, so a test can tell them from the child's.
*/

#ifndef UNICODE
 #define UNICODE
#endif
#ifndef _UNICODE
 #define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#ifndef DBG_PRINTEXCEPTION_C
 #define DBG_PRINTEXCEPTION_C ((DWORD) 0x40010006L)
#endif
#ifndef DBG_PRINTEXCEPTION_WIDE_C
 #define DBG_PRINTEXCEPTION_WIDE_C ((DWORD) 0x4001000AL)
#endif
#ifndef STATUS_WX86_BREAKPOINT
 #define STATUS_WX86_BREAKPOINT ((DWORD) 0x4000001FL)
#endif

namespace
{
    constexpr int exitUsage = 125;
    constexpr int exitCouldNotStart = 127;

    void logFailure (const char* call)
    {
        const auto error = GetLastError();
        std::fprintf (stderr, "dbgrun: %s failed, GetLastError() = %lu\n", call, (unsigned long) error);
    }

    void logMessage (const char* message)
    {
        std::fprintf (stderr, "dbgrun: %s\n", message);
    }

    //==============================================================================
    std::string toUtf8 (const wchar_t* text, size_t length)
    {
        if (length == 0)
            return {};

        const auto needed = WideCharToMultiByte (CP_UTF8, 0, text, (int) length, nullptr, 0, nullptr, nullptr);

        if (needed <= 0)
        {
            logFailure ("WideCharToMultiByte");
            return {};
        }

        std::string result ((size_t) needed, '\0');

        if (WideCharToMultiByte (CP_UTF8, 0, text, (int) length, result.data(), needed, nullptr, nullptr) != needed)
        {
            logFailure ("WideCharToMultiByte");
            return {};
        }

        return result;
    }

    std::wstring fromCodePage (UINT codePage, const char* text, size_t length)
    {
        if (length == 0)
            return {};

        const auto needed = MultiByteToWideChar (codePage, 0, text, (int) length, nullptr, 0);

        if (needed <= 0)
        {
            logFailure ("MultiByteToWideChar");
            return {};
        }

        std::wstring result ((size_t) needed, L'\0');

        if (MultiByteToWideChar (codePage, 0, text, (int) length, result.data(), needed) != needed)
        {
            logFailure ("MultiByteToWideChar");
            return {};
        }

        return result;
    }

    //==============================================================================
    class OutputFile
    {
    public:
        OutputFile() = default;
        ~OutputFile()   { close(); }

        OutputFile (const OutputFile&) = delete;
        OutputFile& operator= (const OutputFile&) = delete;

        bool create (const std::wstring& path)
        {
            handle = CreateFileW (path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

            if (handle == INVALID_HANDLE_VALUE)
            {
                logFailure ("CreateFileW");
                return false;
            }

            ownsHandle = true;
            return true;
        }

        void useStandardOutput()
        {
            handle = GetStdHandle (STD_OUTPUT_HANDLE);

            if (handle == INVALID_HANDLE_VALUE)
                logFailure ("GetStdHandle");
        }

        bool write (const std::string& bytes)
        {
            if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
                return false;

            size_t done = 0;

            while (done < bytes.size())
            {
                DWORD written = 0;

                if (! WriteFile (handle, bytes.data() + done, (DWORD) (bytes.size() - done), &written, nullptr))
                {
                    logFailure ("WriteFile");
                    return false;
                }

                done += written;
            }

            return true;
        }

        void close()
        {
            if (ownsHandle && handle != INVALID_HANDLE_VALUE)
                if (! CloseHandle (handle))
                    logFailure ("CloseHandle");

            handle = INVALID_HANDLE_VALUE;
            ownsHandle = false;
        }

    private:
        HANDLE handle = INVALID_HANDLE_VALUE;
        bool ownsHandle = false;
    };

    bool readWholeFile (const std::wstring& path, std::string& contents)
    {
        const auto file = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (file == INVALID_HANDLE_VALUE)
        {
            logFailure ("CreateFileW");
            return false;
        }

        bool ok = true;
        char buffer[4096];

        for (;;)
        {
            DWORD got = 0;

            if (! ReadFile (file, buffer, sizeof (buffer), &got, nullptr))
            {
                logFailure ("ReadFile");
                ok = false;
                break;
            }

            if (got == 0)
                break;

            contents.append (buffer, got);
        }

        if (! CloseHandle (file))
            logFailure ("CloseHandle");

        return ok;
    }

    //==============================================================================
    // Splits our own command line the way the C runtime would, but remembers where
    // each argument ended in the raw text, so that whatever follows `--` can be
    // handed on byte for byte.
    struct Arguments
    {
        std::vector<std::wstring> options;
        const wchar_t* childCommandLine = nullptr;
    };

    bool isBlank (wchar_t c)    { return c == L' ' || c == L'\t'; }

    Arguments splitCommandLine (const wchar_t* raw)
    {
        Arguments result;
        auto* p = raw;

        // The program name follows simpler rules: quotes delimit, backslashes are literal.
        if (*p == L'"')
        {
            ++p;
            while (*p != 0 && *p != L'"')
                ++p;
            if (*p == L'"')
                ++p;
        }
        else
        {
            while (*p != 0 && ! isBlank (*p))
                ++p;
        }

        for (;;)
        {
            while (isBlank (*p))
                ++p;

            if (*p == 0)
                return result;

            const auto* start = p;
            std::wstring arg;
            bool inQuotes = false;

            while (*p != 0 && (inQuotes || ! isBlank (*p)))
            {
                if (*p == L'\\')
                {
                    size_t slashes = 0;
                    while (*p == L'\\')
                    {
                        ++slashes;
                        ++p;
                    }

                    if (*p == L'"')
                    {
                        arg.append (slashes / 2, L'\\');

                        if (slashes % 2 != 0)
                        {
                            arg += L'"';
                            ++p;
                        }
                    }
                    else
                    {
                        arg.append (slashes, L'\\');
                    }
                }
                else if (*p == L'"')
                {
                    if (inQuotes && p[1] == L'"')
                    {
                        arg += L'"';
                        p += 2;
                    }
                    else
                    {
                        inQuotes = ! inQuotes;
                        ++p;
                    }
                }
                else
                {
                    arg += *p++;
                }
            }

            // Only a bare, unquoted -- separates; "--" in quotes is an ordinary argument.
            if (p - start == 2 && start[0] == L'-' && start[1] == L'-')
            {
                while (isBlank (*p))
                    ++p;

                result.childCommandLine = p;
                return result;
            }

            result.options.push_back (arg);
        }
    }


    //==============================================================================
    // Reads a NUL-terminated string out of the child. The lengths that debug events
    // carry are not trusted: nDebugStringLength is only 16 bits wide, and whether it
    // counts bytes or characters has differed between systems.
    template <typename Char>
    bool readTerminatedString (HANDLE process, const Char* address, std::basic_string<Char>& text)
    {
        text.clear();

        if (address == nullptr)
            return false;

        constexpr size_t pageSize = 4096;
        constexpr size_t maxChars = 16 * 1024 * 1024;

        // Read up to each page boundary, so a string ending just before an unmapped
        // page is still read whole.
        while (text.size() < maxChars)
        {
            const auto at = (uintptr_t) (address + text.size());
            std::vector<Char> chunk ((pageSize - (at % pageSize)) / sizeof (Char));
            SIZE_T got = 0;

            if (chunk.empty() || ! ReadProcessMemory (process, (const void*) at, chunk.data(),
                                                      chunk.size() * sizeof (Char), &got))
            {
                logFailure ("ReadProcessMemory");
                return false;
            }

            for (size_t i = 0; i < got / sizeof (Char); ++i)
            {
                if (chunk[i] == 0)
                    return true;

                text += chunk[i];
            }
        }

        logMessage ("debug string longer than 16M characters, cut short");
        return true;
    }

    //==============================================================================
    // Breakpoint on OutputDebugStringW in a 32-bit child. System DLLs sit at the same
    // address in every process of a session, so our own import tells us where the
    // child's is; the bytes are compared before anything is written, just in case.
    class WideDebugStringHook
    {
    public:
        explicit WideDebugStringHook (HANDLE childProcess) : process (childProcess)
        {
            const auto kernel32 = GetModuleHandleW (L"kernel32.dll");

            if (kernel32 == nullptr)
            {
                logFailure ("GetModuleHandleW");
                return;
            }

            target = (const unsigned char*) (void*) GetProcAddress (kernel32, "OutputDebugStringW");

            if (target == nullptr)
                logFailure ("GetProcAddress");
        }

        bool isInstalled() const    { return installed; }

        // Quiet on failure: called at each DLL load until kernel32 is there.
        void tryInstall()
        {
            if (installed || target == nullptr)
                return;

            unsigned char childBytes[16] = {};
            SIZE_T got = 0;

            if (! ReadProcessMemory (process, target, childBytes, sizeof (childBytes), &got) || got != sizeof (childBytes))
                return;

            if (std::memcmp (childBytes, target, sizeof (childBytes)) != 0)
                return;

            // mov edi, edi does nothing, so on a hit we can step past it instead of
            // restoring it: the breakpoint stays in place and no thread slips by.
            if (std::memcmp (childBytes, expectedPrologue, sizeof (expectedPrologue)) != 0)
            {
                if (! warnedNoPrologue)
                    logMessage ("OutputDebugStringW has no hot-patch prologue; wide strings are logged as the system delivers them");

                warnedNoPrologue = true;
                return;
            }

            DWORD oldProtection = 0;

            if (! VirtualProtectEx (process, (void*) target, 1, PAGE_EXECUTE_READWRITE, &oldProtection))
            {
                logFailure ("VirtualProtectEx");
                target = nullptr;
                return;
            }

            const unsigned char int3 = 0xcc;
            SIZE_T written = 0;
            const bool wrote = WriteProcessMemory (process, (void*) target, &int3, 1, &written) && written == 1;

            if (! wrote)
                logFailure ("WriteProcessMemory");

            DWORD ignored = 0;

            if (! VirtualProtectEx (process, (void*) target, 1, oldProtection, &ignored))
                logFailure ("VirtualProtectEx");

            if (! FlushInstructionCache (process, target, 2))
                logFailure ("FlushInstructionCache");

            installed = wrote;

            if (! wrote)
                target = nullptr;
        }

        bool isHit (const EXCEPTION_RECORD& record) const
        {
            return installed && record.ExceptionCode == EXCEPTION_BREAKPOINT
                     && record.ExceptionAddress == (const void*) target;
        }

        // Reads the call's string argument and moves the thread past the breakpoint.
        // Returns false if the thread could not be resumed correctly.
        bool takeHit (HANDLE thread, std::wstring& text)
        {
            CONTEXT context {};
            context.ContextFlags = CONTEXT_CONTROL;

            if (! GetThreadContext (thread, &context))
            {
                logFailure ("GetThreadContext");
                return false;
            }

            // stdcall, not yet in the prologue: [esp] is the return address, [esp+4] the string.
            DWORD stringAddress = 0;
            SIZE_T got = 0;

            if (ReadProcessMemory (process, (const void*) (uintptr_t) (context.Esp + 4), &stringAddress, sizeof (stringAddress), &got)
                  && got == sizeof (stringAddress))
                readTerminatedString (process, (const wchar_t*) (uintptr_t) stringAddress, text);
            else
                logFailure ("ReadProcessMemory");

            context.Eip = (DWORD) (uintptr_t) (target + 2);

            if (! SetThreadContext (thread, &context))
            {
                logFailure ("SetThreadContext");
                return false;
            }

            return true;
        }

    private:
        static constexpr unsigned char expectedPrologue[] = { 0x8b, 0xff };

        HANDLE process;
        const unsigned char* target = nullptr;
        bool installed = false;
        bool warnedNoPrologue = false;
    };

    //==============================================================================
    class DebugStringRecorder
    {
    public:
        DebugStringRecorder (OutputFile& destination, HANDLE childProcess)
            : out (destination), process (childProcess) {}

        // A string taken straight from OutputDebugStringW's argument. The system will
        // still deliver its own copy of it on the same thread, so that one is expected
        // and dropped. The copy may be cut short (Wine stops at 32766 characters), so
        // any leading part of the expected text counts as the copy.
        void recordFromHook (DWORD threadId, const std::wstring& text)
        {
            out.write (toUtf8 (text.data(), text.size()));

            auto& expected = pending[threadId];
            expected.wide = text;
            expected.ansi = toAnsi (text);
        }

        void recordWide (DWORD threadId, const void* address)
        {
            std::wstring text;

            if (! readTerminatedString (process, (const wchar_t*) address, text))
                return;

            if (isExpectedCopy (threadId, [&] (const Expected& e) { return startsWith (e.wide, text); }))
                return;

            out.write (toUtf8 (text.data(), text.size()));
        }

        void recordAnsi (DWORD threadId, const void* address)
        {
            std::string bytes;

            if (! readTerminatedString (process, (const char*) address, bytes))
                return;

            if (isExpectedCopy (threadId, [&] (const Expected& e) { return startsWith (e.ansi, bytes); }))
                return;

            // The child encoded with its ANSI code page, which is ours too: same
            // prefix, same locale.
            const auto wide = fromCodePage (CP_ACP, bytes.data(), bytes.size());
            out.write (toUtf8 (wide.data(), wide.size()));
        }

    private:
        struct Expected
        {
            std::wstring wide;
            std::string ansi;
        };

        template <typename String>
        static bool startsWith (const String& text, const String& start)
        {
            return text.compare (0, start.size(), start) == 0;
        }

        template <typename Matches>
        bool isExpectedCopy (DWORD threadId, Matches&& matches)
        {
            const auto found = pending.find (threadId);

            if (found == pending.end())
                return false;

            const bool isCopy = matches (found->second);
            pending.erase (found);
            return isCopy;
        }

        static std::string toAnsi (const std::wstring& text)
        {
            if (text.empty())
                return {};

            const auto needed = WideCharToMultiByte (CP_ACP, 0, text.data(), (int) text.size(), nullptr, 0, nullptr, nullptr);

            if (needed <= 0)
            {
                logFailure ("WideCharToMultiByte");
                return {};
            }

            std::string result ((size_t) needed, '\0');

            if (WideCharToMultiByte (CP_ACP, 0, text.data(), (int) text.size(), result.data(), needed, nullptr, nullptr) != needed)
                logFailure ("WideCharToMultiByte");

            return result;
        }

        OutputFile& out;
        HANDLE process;
        std::map<DWORD, Expected> pending;
    };

    //==============================================================================
    // Runs the debug loop until the child exits; returns false if the loop broke.
    bool debugUntilExit (const PROCESS_INFORMATION& child, OutputFile& log, DWORD& exitCode)
    {
        DebugStringRecorder recorder (log, child.hProcess);
        WideDebugStringHook hook (child.hProcess);

        // The debug events own these handles; they stay valid until the thread's exit
        // event has been continued.
        std::map<DWORD, HANDLE> threads;
        bool sawLoaderBreakpoint = false;

        for (;;)
        {
            DEBUG_EVENT event {};

            if (! WaitForDebugEvent (&event, INFINITE))
            {
                logFailure ("WaitForDebugEvent");
                return false;
            }

            DWORD continueStatus = DBG_CONTINUE;
            bool childExited = false;

            switch (event.dwDebugEventCode)
            {
                case CREATE_PROCESS_DEBUG_EVENT:
                    threads[event.dwThreadId] = event.u.CreateProcessInfo.hThread;

                    if (event.u.CreateProcessInfo.hFile != nullptr && ! CloseHandle (event.u.CreateProcessInfo.hFile))
                        logFailure ("CloseHandle");
                    break;

                case CREATE_THREAD_DEBUG_EVENT:
                    threads[event.dwThreadId] = event.u.CreateThread.hThread;
                    break;

                case EXIT_THREAD_DEBUG_EVENT:
                    threads.erase (event.dwThreadId);
                    break;

                case LOAD_DLL_DEBUG_EVENT:
                    if (event.u.LoadDll.hFile != nullptr && ! CloseHandle (event.u.LoadDll.hFile))
                        logFailure ("CloseHandle");

                    hook.tryInstall();
                    break;

                case OUTPUT_DEBUG_STRING_EVENT:
                {
                    const auto& info = event.u.DebugString;

                    if (info.fUnicode)
                        recorder.recordWide (event.dwThreadId, info.lpDebugStringData);
                    else
                        recorder.recordAnsi (event.dwThreadId, info.lpDebugStringData);
                    break;
                }

                case EXCEPTION_DEBUG_EVENT:
                {
                    const auto& record = event.u.Exception.ExceptionRecord;

                    if (hook.isHit (record))
                    {
                        const auto thread = threads.find (event.dwThreadId);
                        std::wstring text;

                        if (thread == threads.end() || ! hook.takeHit (thread->second, text))
                        {
                            // Resuming on the int3 would loop on it forever.
                            logMessage ("could not step the child past the OutputDebugStringW breakpoint");
                            if (! TerminateProcess (child.hProcess, 0xdbdbdbdb))
                                logFailure ("TerminateProcess");
                        }
                        else
                        {
                            recorder.recordFromHook (event.dwThreadId, text);
                        }
                    }
                    // Some systems hand a debugger the print exceptions themselves rather
                    // than turning them into OUTPUT_DEBUG_STRING_EVENTs. Marking them handled
                    // also keeps OutputDebugStringW from repeating itself in ANSI.
                    else if (record.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C && record.NumberParameters >= 2)
                    {
                        recorder.recordWide (event.dwThreadId, (const void*) record.ExceptionInformation[1]);
                    }
                    else if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2)
                    {
                        recorder.recordAnsi (event.dwThreadId, (const void*) record.ExceptionInformation[1]);
                    }
                    else if (! sawLoaderBreakpoint
                             && (record.ExceptionCode == EXCEPTION_BREAKPOINT || record.ExceptionCode == STATUS_WX86_BREAKPOINT))
                    {
                        // The loader's initial breakpoint: every static DLL is mapped by now.
                        sawLoaderBreakpoint = true;
                        hook.tryInstall();

                        if (! hook.isInstalled())
                            logMessage ("no breakpoint on OutputDebugStringW; text outside the ANSI code page may be lost");
                    }
                    else
                    {
                        // Let the child's own handlers (and C++ exceptions) run as they would
                        // without us; only an exception nobody handled is worth a line.
                        continueStatus = DBG_EXCEPTION_NOT_HANDLED;

                        if (event.u.Exception.dwFirstChance == 0)
                            std::fprintf (stderr, "dbgrun: child raised unhandled exception 0x%08lX at %p\n",
                                          (unsigned long) record.ExceptionCode, record.ExceptionAddress);
                    }
                    break;
                }

                case EXIT_PROCESS_DEBUG_EVENT:
                    if (event.dwProcessId == child.dwProcessId)
                    {
                        exitCode = event.u.ExitProcess.dwExitCode;
                        childExited = true;
                    }
                    break;

                default:
                    break;
            }

            if (! ContinueDebugEvent (event.dwProcessId, event.dwThreadId, continueStatus))
            {
                logFailure ("ContinueDebugEvent");
                return false;
            }

            if (childExited)
                return true;
        }
    }

    void printUsage()
    {
        std::fprintf (stderr,
                      "usage: dbgrun.exe [--log FILE] [--exit-code FILE] [--cwd DIR]\n"
                      "                  (--command-file FILE | -- CHILD COMMAND LINE)\n");
    }
}

//==============================================================================
int main()
{
    const auto* rawCommandLine = GetCommandLineW();
    const auto args = splitCommandLine (rawCommandLine);

    std::wstring logPath, exitCodePath, workingDir, commandFile;
    bool haveWorkingDir = false;

    for (size_t i = 0; i < args.options.size(); ++i)
    {
        const auto& option = args.options[i];
        const bool hasValue = i + 1 < args.options.size();

        if (option == L"--log" && hasValue)                 logPath = args.options[++i];
        else if (option == L"--exit-code" && hasValue)      exitCodePath = args.options[++i];
        else if (option == L"--command-file" && hasValue)   commandFile = args.options[++i];
        else if (option == L"--cwd" && hasValue)            { workingDir = args.options[++i]; haveWorkingDir = true; }
        else
        {
            printUsage();
            return exitUsage;
        }
    }

    std::wstring childCommandLine;

    if (! commandFile.empty())
    {
        if (args.childCommandLine != nullptr)
        {
            logMessage ("give either --command-file or --, not both");
            return exitUsage;
        }

        std::string utf8;

        if (! readWholeFile (commandFile, utf8))
            return exitUsage;

        if (! utf8.empty() && utf8.back() == '\n')
            utf8.pop_back();
        if (! utf8.empty() && utf8.back() == '\r')
            utf8.pop_back();

        childCommandLine = fromCodePage (CP_UTF8, utf8.data(), utf8.size());
    }
    else if (args.childCommandLine != nullptr)
    {
        childCommandLine = args.childCommandLine;
    }

    if (childCommandLine.empty())
    {
        printUsage();
        return exitUsage;
    }

    OutputFile log;

    if (logPath.empty())
        log.useStandardOutput();
    else if (! log.create (logPath))
        return exitUsage;

    // CreateProcessW may write into the command line buffer, so it must be our own copy.
    std::vector<wchar_t> commandLineBuffer (childCommandLine.begin(), childCommandLine.end());
    commandLineBuffer.push_back (0);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION child {};

    if (! CreateProcessW (nullptr, commandLineBuffer.data(), nullptr, nullptr, TRUE,
                          DEBUG_ONLY_THIS_PROCESS, nullptr,
                          haveWorkingDir ? workingDir.c_str() : nullptr,
                          &startup, &child))
    {
        logFailure ("CreateProcessW");
        return exitCouldNotStart;
    }

    DWORD exitCode = 0;
    const bool finished = debugUntilExit (child, log, exitCode);

    if (! CloseHandle (child.hThread))
        logFailure ("CloseHandle");
    if (! CloseHandle (child.hProcess))
        logFailure ("CloseHandle");

    log.close();

    if (! finished)
        return exitUsage;

    if (! exitCodePath.empty())
    {
        OutputFile codeFile;
        char text[16];
        std::snprintf (text, sizeof (text), "%lu\n", (unsigned long) exitCode);

        if (! codeFile.create (exitCodePath) || ! codeFile.write (text))
            return exitUsage;
    }

    return (int) exitCode;
}
