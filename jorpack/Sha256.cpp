/*
 * Computes SHA-256 incrementally. add gathers input into a 64-byte pending block and compresses
 * each full block into the eight-word state; finish pads the message, compresses the last block
 * and turns the state into hexadecimal. length counts every byte added, padding included, so
 * finish reads it before padding.
 */
#include "Sha256.h"

namespace
{
    constexpr juce::uint32 roundConstants[64] {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
    };

    // n must be 1 to 31, since a shift by 32 is undefined; every call here passes a constant in
    // that range.
    constexpr juce::uint32 rotateRight (juce::uint32 x, int n) noexcept   { return (x >> n) | (x << (32 - n)); }
}

void Sha256::compress (const juce::uint8* block) noexcept
{
    // The message schedule is the block's sixteen big-endian words, extended to 64 words by mixing
    // earlier words.
    juce::uint32 w[64];

    for (int i = 0; i < 16; ++i)
        w[i] = juce::ByteOrder::bigEndianInt (block + 4 * i);

    for (int i = 16; i < 64; ++i)
    {
        auto s0 = rotateRight (w[i - 15], 7) ^ rotateRight (w[i - 15], 18) ^ (w[i - 15] >> 3);
        auto s1 = rotateRight (w[i - 2], 17) ^ rotateRight (w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    // Working copies go through 64 rounds and are then added back into the state, so each block
    // builds on the digest so far.
    auto a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];

    for (int i = 0; i < 64; ++i)
    {
        auto t1 = h + (rotateRight (e, 6) ^ rotateRight (e, 11) ^ rotateRight (e, 25)) + ((e & f) ^ (~e & g)) + roundConstants[i] + w[i];
        auto t2 = (rotateRight (a, 2) ^ rotateRight (a, 13) ^ rotateRight (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }

    for (auto [i, v] : { std::pair { 0, a }, { 1, b }, { 2, c }, { 3, d }, { 4, e }, { 5, f }, { 6, g }, { 7, h } })
        state[i] += v;
}

void Sha256::add (const void* data, size_t size) noexcept
{
    auto bytes = static_cast<const juce::uint8*> (data);
    length += size;

    // Takes at most what fills the pending block: 100 bytes into an empty block compress 64 and
    // leave 36 pending.
    while (size > 0)
    {
        auto taken = juce::jmin (size, sizeof (pending) - pendingSize);
        std::memcpy (pending + pendingSize, bytes, taken);
        pendingSize += taken;
        bytes += taken;
        size -= taken;

        if (pendingSize == sizeof (pending))
        {
            compress (pending);
            pendingSize = 0;
        }
    }
}

juce::String Sha256::finish()
{
    // Taken before padding, because each add below also grows length; 3 bytes give 24 bits.
    const auto bits = length * 8;
    const juce::uint8 marker = 0x80, zero = 0;
    add (&marker, 1);

    // Pads until 56 bytes are pending, leaving 8 for the length. With 60 pending, the marker makes
    // 61, three zeros fill and compress the block, and 56 more zeros follow.
    while (pendingSize != 56)
        add (&zero, 1);

    juce::uint8 lengthField[8];

    // The bit count goes most significant byte first; these 8 bytes complete a block, which add
    // compresses.
    for (int i = 0; i < 8; ++i)
        lengthField[i] = (juce::uint8) (bits >> (56 - 8 * i));

    add (lengthField, sizeof (lengthField));

    juce::String digest;

    // Each word becomes 8 hexadecimal digits, zero-padded on the left, so 0xa gives 0000000a; the
    // int64 cast keeps words with the top bit set positive.
    for (auto word : state)
        digest << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8);

    return digest;
}
