#include "PayloadStream.h"

#include <zlib.h>

namespace
{
    constexpr size_t zlibHeaderSize = 2, zlibTrailerSize = 4;

    /** A zlib header (RFC 1950) for deflate with a window of at most 32 KiB and no preset
        dictionary: the only kind the packer writes.
    */
    bool hasZlibHeader (PayloadBytes payload) noexcept
    {
        if (payload.size < zlibHeaderSize + zlibTrailerSize)
            return false;

        auto cmf = static_cast<const juce::uint8*> (payload.data)[0];
        auto flg = static_cast<const juce::uint8*> (payload.data)[1];

        return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && ((cmf << 8) | flg) % 31 == 0;
    }

    /** The deflate data between the zlib header and trailer, or nothing for a payload that
        is not a zlib stream at all.

        We check the wrapper ourselves, the header here and the Adler-32 once the payload
        has been read to its end, and give the decompressor only the deflate data: that way
        the checksum over some 300 MB is computed once instead of twice, which is most of
        the difference to a plain inflate.
    */
    PayloadBytes deflateDataOf (PayloadBytes payload) noexcept
    {
        if (! hasZlibHeader (payload))
            return { payload.data, 0 };

        return { static_cast<const char*> (payload.data) + zlibHeaderSize, payload.size - zlibHeaderSize - zlibTrailerSize };
    }
}

PayloadStream::PayloadStream (PayloadBytes payload)
    : bytes (payload),
      memory (deflateDataOf (payload).data, deflateDataOf (payload).size, false),
      decompressor (&memory, false, juce::GZIPDecompressorInputStream::deflateFormat),
      adler ((juce::uint32) adler32 (0, nullptr, 0))
{
}

int PayloadStream::read (void* destination, int numBytes)
{
    if (numBytes <= 0)
        return 0;

    auto got = decompressor.read (destination, numBytes);

    if (got > 0)
    {
        adler = (juce::uint32) adler32 (adler, static_cast<const Bytef*> (destination), (uInt) got);
        position += got;
    }

    return juce::jmax (0, got);
}

int PayloadStream::skip (int numBytes)
{
    int total = 0;

    while (total < numBytes)
    {
        auto got = read (scratch, juce::jmin (numBytes - total, (int) sizeof (scratch)));

        if (got == 0)
            break;

        total += got;
    }

    return total;
}

bool PayloadStream::deliveredWholePayload (const PayloadFormat::Header& header) const noexcept
{
    if (! hasZlibHeader (bytes) || position != PayloadFormat::decompressedLength (header))
        return false;

    auto trailer = static_cast<const char*> (bytes.data) + bytes.size - zlibTrailerSize;
    return adler == juce::ByteOrder::bigEndianInt (trailer);
}

//==============================================================================
PayloadSummary inspectPayload (PayloadBytes payload)
{
    PayloadSummary summary;
    PayloadStream stream (payload);

    char block[PayloadFormat::headerSize];

    if (stream.read (block, PayloadFormat::headerSize) == PayloadFormat::headerSize)
    {
        summary.hasHeader = true;
        summary.header = PayloadFormat::readHeader (block);
    }

    while (stream.skip (1 << 20) > 0)
    {
    }

    summary.decompressedLength = stream.getPosition();
    summary.checksumMatches = summary.hasHeader && stream.deliveredWholePayload (summary.header);
    return summary;
}
