// Feeds arbitrary bytes to the extraction as its payload: whatever the bytes, it must end,
// without crashing or reading outside them, and must never report success for a payload
// that does not check out.

#include "PackageExtraction.h"
#include "PayloadStream.h"

#include <iostream>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The extraction's log lines go to std::cerr off Windows; one per input is only noise.
    // The fuzzer's and the sanitizers' own reports bypass iostreams and still come through.
    std::cerr.setstate (std::ios::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto target = juce::File::createTempFile ("fuzz.msi");

    if (size == 0)
        return 0;

    // The first byte picks the flavour, so both readers' paths get explored.
    const bool is64Bit = (data[0] & 1) != 0;
    PayloadBytes payload { data + 1, size - 1 };

    std::atomic<int> progress { 0 };
    target.deleteFile();
    auto ok = writeOSAppropriateInstaller (payload, is64Bit, target, [] { return false; }, progress);

    auto summary = inspectPayload (payload);

    if (ok && ! summary.checksumMatches)
        __builtin_trap();

    if (ok && target.getSize() != summary.header.sizeOf (is64Bit))
        __builtin_trap();

    target.deleteFile();
    return 0;
}
