// SHA-256 of a package-sized buffer: ours (jorpack/Sha256) against juce_cryptography's SHA256,
// to tell whether the library would do for jorpack's digests.
//
//   sha256_bench [megabytes]      (default 150)

#include "Sha256.h"

#include <juce_cryptography/hashing/juce_SHA256.h>
#include <juce_cryptography/hashing/juce_SHA256.cpp>

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{
    /** The best of five runs, in seconds: the machine is shared, so the minimum is the figure
        least disturbed by others.
    */
    double bestTime (const std::function<juce::String()>& hash, juce::String& digest)
    {
        auto best = 1.0e9;

        for (int run = 0; run < 5; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            digest = hash();
            best = juce::jmin (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }

        return best;
    }
}

int main (int argc, char** argv)
{
    const auto megabytes = argc > 1 ? juce::String (argv[1]).getIntValue() : 150;
    juce::MemoryBlock data ((size_t) megabytes << 20);
    juce::Random random (1);
    random.fillBitsRandomly (data.getData(), data.getSize());

    juce::String ours, library;

    const auto oursTime = bestTime ([&]
    {
        Sha256 sha;

        // In the pieces jorpack reads a package in.
        for (size_t at = 0; at < data.getSize(); at += 1 << 20)
            sha.add (static_cast<const char*> (data.getData()) + at, juce::jmin ((size_t) 1 << 20, data.getSize() - at));

        return sha.finish();
    }, ours);

    const auto libraryTime = bestTime ([&] { return juce::SHA256 (data.getData(), data.getSize()).toHexString(); }, library);

    std::printf ("SHA-256 of %d MB\n", megabytes);
    std::printf ("  ours (jorpack/Sha256):        %7.3f s  %7.1f MB/s\n", oursTime, megabytes / oursTime);
    std::printf ("  juce::SHA256:               %7.3f s  %7.1f MB/s\n", libraryTime, megabytes / libraryTime);
    std::printf ("  the library takes %+.1f %% of our time%s\n", (libraryTime / oursTime - 1.0) * 100.0,
                 ours == library ? "" : " (AND THE DIGESTS DIFFER)");
    return ours == library ? 0 : 1;
}
