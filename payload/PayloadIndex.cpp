/*
 * Turns a chunk index into its blob and reads one back, checking it against the payload it
 * describes. write appends the fixed fields, each chunk's entry and a CRC-32 over all of them.
 * read rejects a blob whose magic, version, size or CRC is off, then loads the entries and checks
 * their offsets with checkChunks. Last, it combines the chunks' Adler-32 values and compares the
 * result with the payload's zlib trailer. compressedEnd and decompressedEnd derive each chunk's
 * end from the next chunk's offset, or from the lengths for the last chunk.
 */
#include "PayloadIndex.h"
#include "PayloadStream.h"

#include <zlib.h>

namespace PayloadIndex
{
    namespace
    {
        constexpr juce::uint32 version = 1;
        constexpr juce::uint64 zlibHeaderSize = 2, zlibTrailerSize = 4;
        const char magic[] = { 'J', 'I', 'D', 'X' };

        // Appends the lowest bytes of value, least significant first: put (block, 0x0102, 2)
        // appends 0x02 then 0x01.
        void put (juce::MemoryBlock& block, juce::uint64 value, int bytes)
        {
            for (int i = 0; i < bytes; ++i)
            {
                auto byte = (char) ((value >> (8 * i)) & 0xff);
                block.append (&byte, 1);
            }
        }

        juce::uint32 crcOf (const void* data, size_t size)
        {
            // crc32 (0, nullptr, 0) yields zlib's initial CRC value, so the result is the plain
            // CRC-32 of the bytes.
            return (juce::uint32) crc32 (crc32 (0, nullptr, 0), static_cast<const Bytef*> (data), (uInt) size);
        }

        juce::uint64 read64 (const char* p)  { return juce::ByteOrder::littleEndianInt64 (p); }
        juce::uint32 read32 (const char* p)  { return juce::ByteOrder::littleEndianInt (p); }

        /** Offsets that follow each other strictly and stay inside the payload. */
        juce::String checkChunks (const Index& index, juce::uint64 payloadSize)
        {
            if (index.chunks.empty())
                return "it lists no chunks";

            if (index.compressedLength != payloadSize)
                return "it describes a payload of " + juce::String ((juce::int64) index.compressedLength) + " bytes, not "
                       + juce::String ((juce::int64) payloadSize);

            if (index.chunks[0].compressedOffset != zlibHeaderSize || index.chunks[0].decompressedOffset != 0)
                return "its first chunk does not start the stream";

            // Each chunk must end strictly after it starts, in both the compressed and the
            // decompressed bytes, which keeps the offsets strictly increasing. No chunk may reach
            // into the 4-byte trailer.
            for (size_t i = 0; i < index.chunks.size(); ++i)
                if (index.compressedEnd (i) <= index.chunks[i].compressedOffset
                     || index.decompressedEnd (i) <= index.chunks[i].decompressedOffset
                     || index.compressedEnd (i) > payloadSize - zlibTrailerSize)
                    return "chunk " + juce::String ((juce::int64) i) + " does not lie between its neighbours";

            return {};
        }
    }

    juce::uint64 Index::compressedEnd (size_t i) const noexcept
    {
        // The last chunk runs up to the trailer: with compressedLength 1000 it ends at 996.
        return i + 1 < chunks.size() ? chunks[i + 1].compressedOffset : compressedLength - zlibTrailerSize;
    }

    juce::uint64 Index::decompressedEnd (size_t i) const noexcept
    {
        return i + 1 < chunks.size() ? chunks[i + 1].decompressedOffset : decompressedLength;
    }

    juce::MemoryBlock write (const Index& index)
    {
        juce::MemoryBlock block;
        block.append (magic, sizeof (magic));
        put (block, version, 4);
        put (block, index.chunks.size(), 4);
        put (block, index.compressedLength, 8);
        put (block, index.decompressedLength, 8);

        for (auto& chunk : index.chunks)
        {
            put (block, chunk.compressedOffset, 8);
            put (block, chunk.decompressedOffset, 8);
            put (block, chunk.adler, 4);
        }

        put (block, crcOf (block.getData(), block.getSize()), 4);
        return block;
    }

    juce::String read (PayloadBytes blob, PayloadBytes payload, Index& index)
    {
        index = {};
        auto bytes = static_cast<const char*> (blob.data);

        // The blob must hold at least the 28 fixed bytes and the 4-byte CRC, start with the magic
        // and carry version 1.
        if (blob.size < fixedSize + checksumSize || std::memcmp (bytes, magic, sizeof (magic)) != 0 || read32 (bytes + 4) != version)
            return "it is not an index of this version";

        const auto count = (juce::uint64) read32 (bytes + 8);

        // The count and the exact size must agree. A 72-byte blob fits only a count of 2, since 28
        // + 2 * 20 + 4 = 72. A 73-byte blob fits no count.
        if (count != (blob.size - fixedSize - checksumSize) / chunkSize || blob.size != fixedSize + count * chunkSize + checksumSize)
            return "its size does not fit its " + juce::String ((juce::int64) count) + " chunks";

        // The CRC covers every byte before the last four, just as write computed it.
        if (read32 (bytes + blob.size - checksumSize) != crcOf (bytes, blob.size - checksumSize))
            return "its checksum does not match";

        if (! hasZlibHeader (payload))
            return "its payload is not a zlib stream";

        // Offsets 12 and 20 follow the 4-byte magic, version and count.
        index.compressedLength = read64 (bytes + 12);
        index.decompressedLength = read64 (bytes + 20);
        index.chunks.resize ((size_t) count);

        for (size_t i = 0; i < index.chunks.size(); ++i)
        {
            auto entry = bytes + fixedSize + i * chunkSize;
            index.chunks[i] = { read64 (entry), read64 (entry + 8), read32 (entry + 16) };
        }

        if (auto why = checkChunks (index, payload.size); why.isNotEmpty())
            return why;

        // Starts from the Adler-32 of no bytes, and each chunk's checksum is folded in, in order.
        auto combined = adler32 (0, nullptr, 0);

        // The combination uses the length only modulo 65521, the checksum's base, which keeps
        // a chunk of gigabytes inside z_off_t where it is 32 bits wide (Windows).
        for (size_t i = 0; i < index.chunks.size(); ++i)
            combined = adler32_combine (combined, index.chunks[i].adler,
                                        (z_off_t) ((index.decompressedEnd (i) - index.chunks[i].decompressedOffset) % 65521));

        char trailer[zlibTrailerSize];

        // The zlib trailer holds the big-endian Adler-32 of all decompressed bytes in the
        // payload's last four bytes.
        if (! readPayload (payload, payload.size - zlibTrailerSize, trailer, sizeof (trailer)))
            return "its payload's checksum cannot be read";

        if ((juce::uint32) combined != juce::ByteOrder::bigEndianInt (trailer))
            return "its chunk checksums do not add up to the payload's";

        return {};
    }
}
