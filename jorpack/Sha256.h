#pragma once

#include <juce_core/juce_core.h>

/** SHA-256, fed piece by piece: what deployment tools compare a package with. */
class Sha256
{
public:
    Sha256() = default;

    void add (const void* data, size_t size) noexcept;

    /** The digest as 64 lower-case hexadecimal digits; the object is spent afterwards. */
    juce::String finish();

private:
    void compress (const juce::uint8* block) noexcept;

    juce::uint32 state[8] { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    juce::uint8 pending[64] {};
    size_t pendingSize = 0;
    juce::uint64 length = 0;
};
