#include "InstallerResource.h"
#include "DebugOutput.h"

#include <windows.h>

std::optional<PayloadBytes> findInstallerPayload()
{
    // A null module is the launcher's own image, where the build linked the payload.
    // The type is spelled as a narrow id because UNICODE turns RT_RCDATA into a wide one.
    auto resource = FindResourceA (nullptr, "INSTALLERDATA", MAKEINTRESOURCEA (10));

    if (resource == nullptr)
    {
        outputDebugPrintf (L"FindResource returned NULL and GetLastError() is %d\n", GetLastError());
        return {};
    }

    auto loaded = LoadResource (nullptr, resource);

    if (loaded == nullptr)
    {
        outputDebugPrintf (L"LoadResource returned NULL and GetLastError() is %d\n", GetLastError());
        return {};
    }

    auto data = LockResource (loaded);

    if (data == nullptr)
    {
        outputDebugPrintf (L"LockResource returned NULL and GetLastError() is %d\n", GetLastError());
        return {};
    }

    auto size = SizeofResource (nullptr, resource);

    if (size == 0)
    {
        outputDebugPrintf (L"SizeofResource returned 0 and GetLastError() is %d\n", GetLastError());
        return {};
    }

    return PayloadBytes { data, (size_t) size };
}
