#include "PayloadStream.h"

#include <zlib.h>

PayloadStream::PayloadStream (PayloadBytes payload)
    : bytes (payload),
      memory (payload.data, payload.size, false),
      decompressor (&memory, false, juce::GZIPDecompressorInputStream::zlibFormat),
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
    if (bytes.size < 4 || position != PayloadFormat::decompressedLength (header))
        return false;

    auto trailer = static_cast<const char*> (bytes.data) + bytes.size - 4;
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
