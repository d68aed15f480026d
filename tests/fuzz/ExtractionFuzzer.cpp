// Feeds arbitrary bytes to the extraction as its payload, with or without an index: whatever
// the bytes, it must end, without crashing or reading outside them, must never report
// success for a payload that does not check out, and with an index must give exactly what
// the sequential reader gives.

#include "PackageExtraction.h"
#include "PayloadIndex.h"
#include "PayloadStream.h"

#include <iostream>
#include <zlib.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The extraction's log lines go to std::cerr off Windows; one per input is only noise.
    // The fuzzer's and the sanitizers' own reports bypass iostreams and still come through.
    std::cerr.setstate (std::ios::badbit);
    return 0;
}

namespace
{
    /** Splits off an index when the first byte asks for one: two bytes of length, then the
        index, whose checksum is made right when asked, so that the fuzzer gets past it.
    */
    std::optional<PayloadBytes> takeIndex (juce::uint8 flags, const uint8_t*& data, size_t& size, std::vector<uint8_t>& index)
    {
        if ((flags & 2) == 0 || size < 2)
            return {};

        const auto length = juce::jmin ((size_t) (data[0] | (data[1] << 8)), size - 2);
        index.assign (data + 2, data + 2 + length);
        data += 2 + length;
        size -= 2 + length;

        if ((flags & 4) != 0 && index.size() >= PayloadIndex::checksumSize)
        {
            auto crc = crc32 (crc32 (0, nullptr, 0), index.data(), (uInt) (index.size() - PayloadIndex::checksumSize));

            for (size_t i = 0; i < 4; ++i)
                index[index.size() - 4 + i] = (uint8_t) (crc >> (8 * i));
        }

        return PayloadBytes { index.data(), index.size() };
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto target = juce::File::createTempFile ("fuzz.msi");

    if (size == 0)
        return 0;

    // The first byte picks the flavour, so both readers' paths get explored, and the index.
    const auto flags = data[0];
    const bool is64Bit = (flags & 1) != 0;
    ++data;
    --size;
    std::vector<uint8_t> indexBytes;
    auto index = takeIndex (flags, data, size, indexBytes);
    PayloadBytes payload { data, size };

    std::atomic<int> progress { 0 };
    target.deleteFile();
    auto ok = writeOSAppropriateInstaller (PayloadSource { payload, index, 3 }, is64Bit, target, [] { return false; }, progress);
    auto written = target.loadFileAsString();

    auto summary = inspectPayload (payload);

    if (ok && ! summary.checksumMatches)
        __builtin_trap();

    if (ok && target.getSize() != summary.header.sizeOf (is64Bit))
        __builtin_trap();

    if (ok && index.has_value())
    {
        target.deleteFile();

        if (! writeOSAppropriateInstaller (payload, is64Bit, target, [] { return false; }, progress)
             || target.loadFileAsString() != written)
            __builtin_trap();
    }

    target.deleteFile();
    return 0;
}
