/*
    fakemsiexec: stands in for msiexec.exe where a test must see exactly what the launcher
    started, and when. It appends one UTF-8 line to the report file named by the
    environment variable JOR_FAKE_MSIEXEC_REPORT:

        <identity> <milliseconds since 1601> <its whole command line>

    With JOR_FAKE_MSIEXEC_PROBE set, it then tries what somebody who wants to swap the
    package would try, and appends one more line with what happened:

        probe write=<error> delete=<error> read=<bytes read> user=<its SID>
              dacl=<protected|inherited> aces=<SID>,<SID>,...

    (one line; an <error> is GetLastError() of the failed open, 0 if it succeeded; the aces
    are the allowed ones of the package's directory, in order). With JOR_FAKE_MSIEXEC_COPY
    naming a file, it copies the package it was given there, for the test to compare with
    the one that was packed. Then it creates the file that JOR_FAKE_MSIEXEC_DONE names, if it
    names one; if JOR_FAKE_MSIEXEC_HOLD names a file, it waits (up to a minute) until that
    file exists, so a test can keep the launcher waiting on its installer; and it exits with
    the code in JOR_FAKE_MSIEXEC_EXIT (default 0). <identity> is the
    compile-time JOR_FAKE_IDENTITY ("system" for the copy put in the system directory,
    "planted" for copies a test leaves where only a careless launcher would look).
*/

#ifndef UNICODE
 #define UNICODE
#endif

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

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

static std::string sidText (PSID sid)
{
    wchar_t* text = nullptr;

    if (! ConvertSidToStringSidW (sid, &text))
        return "?";

    auto result = toUtf8 (text);
    LocalFree (text);
    return result;
}

/** The package path from "msiexec /i "<package>" ...". */
static std::wstring packageOf (const wchar_t* commandLine)
{
    std::wstring line (commandLine);
    auto start = line.find (L"/i \"");

    if (start == std::wstring::npos)
        return {};

    start += 4;
    return line.substr (start, line.find (L'"', start) - start);
}

static unsigned long openError (const std::wstring& path, DWORD access)
{
    auto file = CreateFileW (path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();

    CloseHandle (file);
    return 0;
}

static std::string probePackage (const std::wstring& package)
{
    std::string line = "probe write=" + std::to_string (openError (package, GENERIC_WRITE))
                     + " delete=" + std::to_string (openError (package, DELETE));

    // Read as msiexec would, sharing reading only.
    DWORD got = 0;
    char start[8] = {};
    auto file = CreateFileW (package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);

    if (file != INVALID_HANDLE_VALUE)
    {
        ReadFile (file, start, sizeof (start), &got, nullptr);
        CloseHandle (file);
    }

    line += " read=" + std::to_string (got);

    HANDLE token = nullptr;
    char user[256] = {};
    DWORD size = 0;

    if (OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token)
         && GetTokenInformation (token, TokenUser, user, sizeof (user), &size))
        line += " user=" + sidText (reinterpret_cast<TOKEN_USER*> (user)->User.Sid);

    auto directory = package.substr (0, package.find_last_of (L'\\'));
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    if (GetNamedSecurityInfoW (directory.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS)
    {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl (descriptor, &control, &revision);
        line += (control & SE_DACL_PROTECTED) != 0 ? " dacl=protected aces=" : " dacl=inherited aces=";

        for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i)
        {
            ACE_HEADER* ace = nullptr;

            if (GetAce (dacl, i, reinterpret_cast<void**> (&ace)) && ace->AceType == ACCESS_ALLOWED_ACE_TYPE)
                line += (i > 0 ? "," : "") + sidText (&reinterpret_cast<ACCESS_ALLOWED_ACE*> (ace)->SidStart);
        }

        LocalFree (descriptor);
    }

    return line + "\n";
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

        if (GetEnvironmentVariableW (L"JOR_FAKE_MSIEXEC_PROBE", code, 32) > 0)
            line += probePackage (packageOf (GetCommandLineW()));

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

    wchar_t copy[MAX_PATH * 2] = {};

    if (GetEnvironmentVariableW (L"JOR_FAKE_MSIEXEC_COPY", copy, MAX_PATH * 2) > 0
         && ! CopyFileW (packageOf (GetCommandLineW()).c_str(), copy, FALSE))
        std::fprintf (stderr, "fakemsiexec: CopyFileW failed, GetLastError() is %lu\n", GetLastError());

    wchar_t done[MAX_PATH * 2] = {};

    if (GetEnvironmentVariableW (L"JOR_FAKE_MSIEXEC_DONE", done, MAX_PATH * 2) > 0)
        CloseHandle (CreateFileW (done, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));

    wchar_t hold[MAX_PATH * 2] = {};

    if (GetEnvironmentVariableW (L"JOR_FAKE_MSIEXEC_HOLD", hold, MAX_PATH * 2) > 0)
        for (int i = 0; i < 600 && GetFileAttributesW (hold) == INVALID_FILE_ATTRIBUTES; ++i)
            Sleep (100);

    if (GetEnvironmentVariableW (L"JOR_FAKE_MSIEXEC_EXIT", code, 32) > 0)
        return (int) std::wcstoul (code, nullptr, 10);

    return 0;
}
