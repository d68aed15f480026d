/*
 * Creates this run's workspace directory. GetTempFileNameW picks a name and reserves it with a
 * file, the file is deleted, and the directory is created there with a descriptor built from the
 * running user's SID. currentUserSid reads that SID from the process token, and
 * workspaceSecurityDescriptor turns it into a DACL for SYSTEM, Administrators and the user. Each
 * failure logs the failing call and yields an empty File.
 */
#include "SetupWorkspace.h"
#include "DebugOutput.h"

#include <windows.h>
#include <sddl.h>

#include <memory>

namespace
{
    struct LocalMemoryDeleter
    {
        // LocalFree matches how ConvertStringSecurityDescriptorToSecurityDescriptorW allocates, so
        // LocalMemory releases the descriptor it returns.
        void operator() (void* memory) const noexcept   { LocalFree (memory); }
    };

    template <typename Type>
    using LocalMemory = std::unique_ptr<Type, LocalMemoryDeleter>;

    /** The running user's SID as text, such as S-1-5-21-...-1001. */
    juce::String currentUserSid()
    {
        HANDLE token = nullptr;

        if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
        {
            outputDebugPrintf (L"OpenProcessToken returned 0 and GetLastError() is %d", GetLastError());
            return {};
        }

        DWORD size = 0;
        // The first call passes no buffer and only reports the size TokenUser needs; if even that
        // fails, size stays 0, and the check below treats that as a failure.
        GetTokenInformation (token, TokenUser, nullptr, 0, &size);
        juce::HeapBlock<char> user (size, true);
        juce::String sid;

        if (size == 0 || ! GetTokenInformation (token, TokenUser, user.getData(), size, &size))
        {
            outputDebugPrintf (L"GetTokenInformation returned 0 and GetLastError() is %d", GetLastError());
        }
        else
        {
            wchar_t* text = nullptr;

            if (ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (user.getData())->User.Sid, &text))
                sid = juce::String (text);
            else
                outputDebugPrintf (L"ConvertSidToStringSidW returned 0 and GetLastError() is %d", GetLastError());

            LocalFree (text);
        }

        // The token is closed on every path past OpenProcessToken, after the SID text has been
        // copied into sid.
        CloseHandle (token);
        return sid;
    }

    /** Full access for this user, SYSTEM and Administrators, passed on to everything inside,
        and nothing inherited from the temporary directory, which the same user's
        unelevated processes can write to while this launcher may run elevated.
    */
    LocalMemory<void> workspaceSecurityDescriptor()
    {
        auto user = currentUserSid();

        // Without the user's SID no descriptor is built, and createSetupWorkspace then creates no
        // directory at all.
        if (user.isEmpty())
            return {};

        auto sddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + ")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;

        if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (sddl.toWideCharPointer(), SDDL_REVISION_1,
                                                                   &descriptor, nullptr))
        {
            outputDebugPrintf (L"ConvertStringSecurityDescriptorToSecurityDescriptorW returned 0 and GetLastError() is %d",
                               GetLastError());
            return {};
        }

        return LocalMemory<void> (descriptor);
    }
}

juce::File createSetupWorkspace (const juce::File& temporaryDirectory)
{
    wchar_t name[MAX_PATH] = {};

    // Unique number 0 makes the system choose the digits and create an empty file under the name;
    // name must hold MAX_PATH characters.
    if (GetTempFileNameW (temporaryDirectory.getFullPathName().toWideCharPointer(), L"mif", 0, name) == 0)
    {
        outputDebugPrintf (L"GetTempFileName: error getting tempname, GetLastError=%d", GetLastError());
        return {};
    }

    // GetTempFileNameW reserved the name by creating an empty file there; the directory
    // takes its place.
    if (! DeleteFileW (name))
        outputDebugPrintf (L"DeleteFileW returned 0 and GetLastError() is %d", GetLastError());

    const juce::File workspace { juce::String (name) };
    auto descriptor = workspaceSecurityDescriptor();

    if (descriptor == nullptr)
    {
        outputDebugPrintf (L"error creating temp directory: %s", workspace.getFullPathName());
        return {};
    }

    // The descriptor stays owned by descriptor until the function returns, which is after
    // CreateDirectoryW has used it.
    SECURITY_ATTRIBUTES security { sizeof (SECURITY_ATTRIBUTES), descriptor.get(), FALSE };

    // CreateDirectoryW fails where anything already stands at the name, including the file left
    // behind when DeleteFileW failed, so a planted or leftover entry is never used.
    if (! CreateDirectoryW (name, &security))
    {
        // The error is read before logging, since the logging calls could overwrite it.
        auto error = GetLastError();
        outputDebugPrintf (L"error creating temp directory: %s", workspace.getFullPathName());
        outputDebugPrintf (L"CreateDirectoryW returned 0 and GetLastError() is %d", error);
        return {};
    }

    return workspace;
}
