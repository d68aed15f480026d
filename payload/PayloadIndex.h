#pragma once

#include "InstallerResource.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Where the payload's independent chunks lie, so that they can be inflated side by side.

    The packer with more than one thread compresses each chunk on its own (no preset
    dictionary), ending on a byte boundary, so any chunk can be inflated from its first byte
    by a fresh raw inflater; the chunks joined are still the one zlib stream that any reader
    takes. The index is a separate blob (the launcher's INSTALLERINDEX resource, or a file
    beside a bare payload); the payload itself does not change.

    Layout, little-endian: "JIDX", version (32 bits, 1), chunk count (32 bits), the
    payload's compressed and decompressed lengths (64 bits each), then per chunk its
    compressed offset in the payload (64), its decompressed offset (64) and the Adler-32 of
    its decompressed bytes (32), and last a CRC-32 of everything before it.
*/
namespace PayloadIndex
{
    struct Chunk
    {
        juce::uint64 compressedOffset = 0, decompressedOffset = 0;
        juce::uint32 adler = 1;
    };

    struct Index
    {
        juce::uint64 compressedLength = 0, decompressedLength = 0;
        std::vector<Chunk> chunks;

        /** Chunk i's compressed bytes end where the next begins, or at the trailer. */
        juce::uint64 compressedEnd (size_t i) const noexcept;
        juce::uint64 decompressedEnd (size_t i) const noexcept;
    };

    constexpr size_t fixedSize = 28, chunkSize = 20, checksumSize = 4;

    /** The blob for an index. */
    juce::MemoryBlock write (const Index& index);

    /** Reads an index and checks it against the payload it describes: the right size and
        checksum, chunk 0 straight after the zlib header at decompressed offset 0, offsets
        strictly increasing and inside the payload, and the chunks' checksums combined equal
        to the payload's trailer. Returns why it is unusable, or an empty string.
    */
    juce::String read (PayloadBytes blob, PayloadBytes payload, Index& index);
}
