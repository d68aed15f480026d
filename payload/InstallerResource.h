#pragma once

#include <cstddef>
#include <optional>

/** A read-only range of payload bytes that stays valid for the whole extraction. */
struct PayloadBytes
{
    const void* data = nullptr;
    size_t size = 0;
};

/** Finds the payload resource in the running executable, logging the failing call.
    Platforms without Windows resources have no embedded payload.
*/
std::optional<PayloadBytes> findInstallerPayload();

/** Finds the "INSTALLERINDEX" that a bundle writes beside the payload, logging the failing
    call; none means the payload is read sequentially.
*/
std::optional<PayloadBytes> findInstallerIndex();

/** The bytes of a resource of the running executable, given the handle that FindResource
    returned for it; logs the failing call, with note after the call's name. Windows only.
*/
std::optional<PayloadBytes> loadOwnResource (void* resource, const wchar_t* note = L"");
