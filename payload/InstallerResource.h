#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

/** A payload that is not in memory: the packer reads a launcher of gigabytes from its file
    piece by piece instead of holding it whole. Several workers read at once.
*/
class PayloadReader
{
public:
    virtual ~PayloadReader() = default;

    /** Reads exactly size bytes from offset, counted from the payload's start; false when
        they cannot all be read.
    */
    virtual bool readAt (std::uint64_t offset, void* destination, size_t size) const = 0;
};

/** A read-only range of payload bytes that stays valid for the whole extraction: in memory
    at data, or, when data is null, through reader.
*/
struct PayloadBytes
{
    const void* data = nullptr;
    size_t size = 0;
    const PayloadReader* reader = nullptr;
};

/** Copies size bytes at offset out of the payload; false past its end or when they cannot be read. */
inline bool readPayload (PayloadBytes payload, std::uint64_t offset, void* destination, size_t size)
{
    if (offset > payload.size || size > payload.size - offset)
        return false;

    if (payload.data != nullptr)
    {
        std::memcpy (destination, static_cast<const char*> (payload.data) + offset, size);
        return true;
    }

    return payload.reader != nullptr && payload.reader->readAt (offset, destination, size);
}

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
