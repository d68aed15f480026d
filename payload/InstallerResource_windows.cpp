/*
 * Finds the payload and its index among the launcher's own Windows resources and hands out their
 * bytes where they lie. Both lookups go through findOwnData, which looks up the named resource of
 * the product's resource type in the running image and passes the handle to loadOwnResource, which
 * loads, locks and sizes it. Each failing step logs the call's name, the note and GetLastError,
 * and gives an empty result.
 */
#include "InstallerResource.h"
#include "DebugOutput.h"

#include <ProductConstants.h>

#include <windows.h>

namespace
{
    std::optional<PayloadBytes> findOwnData (const char* name, const wchar_t* note)
    {
        // A null module is the launcher's own image, where the build linked the payload.
        // The type is spelled as a narrow id because UNICODE turns RT_RCDATA into a wide one.
        auto resource = FindResourceA (nullptr, name, MAKEINTRESOURCEA (JOR_PAYLOAD_RESOURCE_TYPE));

        if (resource == nullptr)
        {
            outputDebugPrintf (L"FindResource%s returned NULL and GetLastError() is %d\n", note, GetLastError());
            return {};
        }

        return loadOwnResource (resource, note);
    }
}

std::optional<PayloadBytes> findInstallerPayload()
{
    return findOwnData (JOR_PAYLOAD_RESOURCE_NAME, L"");
}

std::optional<PayloadBytes> findInstallerIndex()
{
    // The note puts the index's name into each log line, so its failures can be told apart from
    // the payload's.
    return findOwnData (JOR_INDEX_RESOURCE_NAME, L" (" JOR_INDEX_RESOURCE_NAME ")");
}

std::optional<PayloadBytes> loadOwnResource (void* found, const wchar_t* note)
{
    auto resource = static_cast<HRSRC> (found);
    auto loaded = LoadResource (nullptr, resource);

    if (loaded == nullptr)
    {
        outputDebugPrintf (L"LoadResource%s returned NULL and GetLastError() is %d\n", note, GetLastError());
        return {};
    }

    auto data = LockResource (loaded);

    if (data == nullptr)
    {
        outputDebugPrintf (L"LockResource%s returned NULL and GetLastError() is %d\n", note, GetLastError());
        return {};
    }

    auto size = SizeofResource (nullptr, resource);

    // A zero size counts as a failure, so an empty resource is never handed on as payload bytes.
    if (size == 0)
    {
        outputDebugPrintf (L"SizeofResource%s returned 0 and GetLastError() is %d\n", note, GetLastError());
        return {};
    }

    return PayloadBytes { data, (size_t) size };
}
