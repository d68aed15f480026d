/*
 * Builds the workspace's security descriptor from the process token. readIdentity reads the user's
 * SID, whether that SID is LocalSystem's and whether the token is elevated. chooseWorkspaceAccess
 * then picks the principals, and the SDDL from workspaceSecurityDescriptor is converted into a
 * descriptor owned by WorkspaceSecurityDescriptor. Any failed step yields a null descriptor.
 */
#include "WorkspaceSecurity.h"
#include "DebugOutput.h"
#include "SetupDecisions.h"

#include <windows.h>
#include <sddl.h>

void WorkspaceSecurityDescriptorDeleter::operator() (void* descriptor) const noexcept
{
    LocalFree (descriptor);
}

namespace
{
    struct Identity
    {
        juce::String userSid;
        bool elevated = false, localSystem = false;
    };

    bool readIdentity (HANDLE token, Identity& identity)
    {
        DWORD size = 0;
        GetTokenInformation (token, TokenUser, nullptr, 0, &size);
        // At least one byte keeps the buffer non-null even when the size query reports 0, a case
        // the next check rejects anyway.
        juce::HeapBlock<char> user (juce::jmax ((DWORD) 1, size), true);

        if (size == 0 || ! GetTokenInformation (token, TokenUser, user.getData(), size, &size))
        {
            outputDebugPrintf (L"GetTokenInformation returned 0 and GetLastError() is %d", GetLastError());
            return false;
        }

        auto sid = reinterpret_cast<TOKEN_USER*> (user.getData())->User.Sid;
        wchar_t* text = nullptr;

        if (! ConvertSidToStringSidW (sid, &text))
        {
            outputDebugPrintf (L"ConvertSidToStringSidW returned 0 and GetLastError() is %d", GetLastError());
            return false;
        }

        // The SID text is copied into userSid before LocalFree releases the buffer that
        // ConvertSidToStringSidW allocated.
        identity.userSid = juce::String (text);
        identity.localSystem = IsWellKnownSid (sid, WinLocalSystemSid) != FALSE;
        LocalFree (text);

        // A Windows that cannot answer this has no elevation to tell apart: the user's own rights.
        TOKEN_ELEVATION elevation {};

        if (GetTokenInformation (token, TokenElevation, &elevation, sizeof (elevation), &size))
            identity.elevated = elevation.TokenIsElevated != 0;
        else
            outputDebugPrintf (L"GetTokenInformation returned 0 and GetLastError() is %d", GetLastError());

        // Only the user query is required: a failed elevation query still returns true.
        return true;
    }
}

WorkspaceSecurityDescriptor createWorkspaceSecurityDescriptor()
{
    HANDLE token = nullptr;

    if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
    {
        outputDebugPrintf (L"OpenProcessToken returned 0 and GetLastError() is %d", GetLastError());
        return {};
    }

    Identity identity;
    const bool known = readIdentity (token, identity);
    // The token is closed whether or not the identity could be read, and before any of the SDDL
    // text is built.
    CloseHandle (token);

    if (! known)
        return {};

    auto access = chooseWorkspaceAccess (identity.elevated, identity.localSystem);

    if (access == WorkspaceAccess::systemAndAdministratorsOnly)
        outputDebugPrintf (L"workspace for SYSTEM and Administrators only: the launcher runs elevated");
    else
        outputDebugPrintf (L"workspace for SYSTEM, Administrators and %s", identity.userSid);

    // In the elevated case the SID is passed in, but that branch of workspaceSecurityDescriptor
    // never appends it.
    auto sddl = workspaceSecurityDescriptor (access, identity.userSid.toWideCharPointer());
    PSECURITY_DESCRIPTOR descriptor = nullptr;

    if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    {
        outputDebugPrintf (L"ConvertStringSecurityDescriptorToSecurityDescriptorW returned 0 and GetLastError() is %d",
                           GetLastError());
        return {};
    }

    // The conversion returns memory to be freed with LocalFree, which is what the deleter calls.
    return WorkspaceSecurityDescriptor (descriptor);
}
