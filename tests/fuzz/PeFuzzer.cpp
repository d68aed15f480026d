// Feeds arbitrary bytes to the packer as a launcher stub: parse, plan, write, and read the
// written launcher back. Whatever the bytes, no step may read or write outside its memory,
// and a launcher that the writer produced must read back, its payload byte for byte: the
// writer refuses whatever the reader would.

#include "LauncherBundle.h"
#include "LauncherWrite.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    PeImage stub;
    LauncherPlan plan;

    // The first byte picks the payload's size, so that the tree's end falls on every alignment.
    if (size < 1 || stub.parse (data + 1, size - 1).failed())
        return 0;

    const std::string payload (1 + data[0] % 64, 'p');

    if (planLauncher (stub, payload.size(), plan).failed())
        return 0;

    juce::MemoryInputStream in (payload.data(), payload.size(), false);
    juce::MemoryOutputStream out;

    if (writeLauncher (plan, in, out).failed())
        __builtin_trap();

    PayloadBytes found;

    if (readBackLauncher (out.getData(), out.getDataSize(), plan, found).failed()
         || found.size != payload.size() || std::memcmp (found.data, payload.data(), payload.size()) != 0)
        __builtin_trap();

    return 0;
}
