#include "PayloadStream.h"

#include <zlib.h>

namespace
{
    constexpr size_t zlibHeaderSize = 2, zlibTrailerSize = 4;

    /** What the inflater takes at a time from a payload that is read from a file: enough to
        keep the calls few, little enough that memory does not follow the payload.
    */
    constexpr size_t filePiece = 1 << 20;
}

bool hasZlibHeader (PayloadBytes payload) noexcept
{
    juce::uint8 header[zlibHeaderSize];

    if (payload.size < zlibHeaderSize + zlibTrailerSize || ! readPayload (payload, 0, header, sizeof (header)))
        return false;

    auto cmf = header[0], flg = header[1];
    return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (flg & 0x20) == 0 && ((cmf << 8) | flg) % 31 == 0;
}

//==============================================================================
/** Raw inflate of the deflate data between the zlib header and trailer, which also tells
    where that data ended: a byte between that end and the trailer is not part of any stream
    we wrote.

    We check the wrapper ourselves, the header here and the Adler-32 once the payload has
    been read to its end, and give the inflater only the deflate data: that way the checksum
    over some 300 MB is computed once instead of twice, which is most of the difference to a
    plain inflate. A payload in memory is inflated in place; one behind a reader is pulled
    in pieces.
*/
struct PayloadStream::Inflater
{
    explicit Inflater (PayloadBytes payloadToUse)
        : payload (payloadToUse),
          left (hasZlibHeader (payload) ? payload.size - zlibHeaderSize - zlibTrailerSize : 0),
          total (left)
    {
        if (payload.data == nullptr && left > 0)
            piece.resize (juce::jmin (left, filePiece));

        ready = inflateInit2 (&z, -MAX_WBITS) == Z_OK;
    }

    ~Inflater()
    {
        if (ready)
            inflateEnd (&z);
    }

    /** Inflates into destination until it is full or the data ends. */
    size_t inflateInto (Bytef* destination, size_t size)
    {
        z.next_out = destination;
        z.avail_out = (uInt) size;

        while (ready && ! ended && ! damaged && z.avail_out > 0)
        {
            if (z.avail_in == 0)
            {
                if (left == 0)
                    break;

                if (! takeInput())
                {
                    damaged = true;
                    break;
                }
            }

            auto result = ::inflate (&z, Z_NO_FLUSH);

            // Z_BUF_ERROR with input and room left means no progress is possible: damage.
            if (result == Z_STREAM_END)
                ended = true;
            else if (result != Z_OK && ! (result == Z_BUF_ERROR && z.avail_in == 0))
                damaged = true;
        }

        return size - z.avail_out;
    }

    /** The next input for zlib, whose avail_in is 32 bits wide where a size_t can hold more. */
    bool takeInput()
    {
        const auto offset = zlibHeaderSize + (total - left);
        auto n = juce::jmin (left, (size_t) 1 << 30);

        if (payload.data != nullptr)
        {
            z.next_in = const_cast<Bytef*> (static_cast<const Bytef*> (payload.data) + offset);
        }
        else
        {
            n = juce::jmin (n, piece.size());

            if (! readPayload (payload, offset, piece.data(), n))
                return false;

            z.next_in = piece.data();
        }

        z.avail_in = (uInt) n;
        left -= n;
        return true;
    }

    /** Deflate-data bytes after the stream's end, once it has ended. */
    size_t bytesAfterEnd() const noexcept       { return ended ? (size_t) z.avail_in + left : 0; }

    double progress() const noexcept            { return total == 0 ? 1.0 : (double) (total - left - z.avail_in) / (double) total; }

    z_stream z {};
    PayloadBytes payload;
    std::vector<Bytef> piece;
    size_t left, total;
    bool ready = false, ended = false, damaged = false;
};

//==============================================================================
PayloadStream::PayloadStream (PayloadBytes payload)
    : bytes (payload),
      inflater (std::make_unique<Inflater> (payload)),
      adler ((juce::uint32) adler32 (0, nullptr, 0))
{
    juce::uint8 last[zlibTrailerSize];

    if (hasZlibHeader (bytes) && readPayload (bytes, bytes.size - zlibTrailerSize, last, sizeof (last)))
        trailer = juce::ByteOrder::bigEndianInt (last);
}

PayloadStream::~PayloadStream() = default;

int PayloadStream::read (void* destination, int numBytes)
{
    if (numBytes <= 0)
        return 0;

    auto got = (int) inflater->inflateInto (static_cast<Bytef*> (destination), (size_t) numBytes);

    if (got > 0)
    {
        adler = (juce::uint32) adler32 (adler, static_cast<const Bytef*> (destination), (uInt) got);
        position += got;
    }

    return got;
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

double PayloadStream::getProgress() const noexcept
{
    return inflater->progress();
}

bool PayloadStream::deliveredWholePayload (const PayloadFormat::Header& header) const noexcept
{
    // The deflate data must end where the trailer begins: a stream without its final block,
    // padded out with empty blocks, delivers the right bytes but is no stream we wrote.
    if (! trailer.has_value() || position != PayloadFormat::decompressedLength (header)
         || ! inflater->ended || inflater->bytesAfterEnd() != 0)
        return false;

    return adler == *trailer;
}

juce::String PayloadStream::problem (const PayloadFormat::Header& header) const
{
    if (deliveredWholePayload (header))
        return {};

    const auto expected = PayloadFormat::decompressedLength (header);

    if (! trailer.has_value())
        return "it is not a zlib stream";

    if (! inflater->ready)
        return "there is not enough memory to decompress it";

    if (inflater->damaged)
        return "its compressed data is damaged after " + juce::String (position) + " bytes";

    if (expected < 0)
        return "its header gives package sizes that no payload can hold";

    if (position < expected)
        return "it is cut short: " + juce::String (position) + " of " + juce::String (expected) + " bytes decompress";

    if (position > expected)
        return "it decompresses to " + juce::String (position) + " bytes, not the " + juce::String (expected)
               + " that its header promises";

    if (inflater->bytesAfterEnd() != 0)
        return juce::String ((juce::int64) inflater->bytesAfterEnd()) + " bytes lie between its compressed data and its checksum";

    if (! inflater->ended)
        return "its compressed data has no end";

    return "its checksum does not match";
}

//==============================================================================
namespace
{
    /** Reads the slots after the header, handing the packages' bytes to packages; false when
        the sink or keepGoing stopped the reading.
    */
    bool readPackages (PayloadStream& stream, const PayloadFormat::Header& header, const std::function<bool (double)>& keepGoing,
                       const PackageBytesSink& packages)
    {
        using PayloadFormat::blockSize;
        char slot[blockSize];
        const auto pairs = PayloadFormat::slotPairCount (header);

        for (juce::int64 k = 0; k < pairs; ++k)
        {
            for (bool is64Bit : { false, true })
            {
                auto got = stream.read (slot, blockSize);
                auto inPackage = juce::jlimit ((juce::int64) 0, (juce::int64) got, header.sizeOf (is64Bit) - k * blockSize);

                if (inPackage > 0 && ! packages (is64Bit, slot, (int) inPackage))
                    return false;

                if (got < blockSize)
                    return true;
            }

            if (k % 256 == 255 && keepGoing && ! keepGoing (stream.getProgress()))
                return false;
        }

        return true;
    }
}

PayloadSummary inspectPayload (PayloadBytes payload, const std::function<bool (double)>& keepGoing,
                               const PackageBytesSink& packages)
{
    PayloadSummary summary;
    PayloadStream stream (payload);

    char block[PayloadFormat::headerSize];

    if (stream.read (block, PayloadFormat::headerSize) == PayloadFormat::headerSize)
    {
        summary.hasHeader = true;
        summary.header = PayloadFormat::readHeader (block);
    }

    if (summary.hasHeader && packages)
        summary.stopped = ! readPackages (stream, summary.header, keepGoing, packages);

    while (! summary.stopped && stream.skip (1 << 20) > 0)
    {
        if (keepGoing && ! keepGoing (stream.getProgress()))
        {
            summary.stopped = true;
            break;
        }
    }

    summary.decompressedLength = stream.getPosition();
    summary.checksumMatches = summary.hasHeader && ! summary.stopped && stream.deliveredWholePayload (summary.header);

    if (! summary.checksumMatches)
        summary.problem = summary.stopped ? juce::String ("interrupted")
                        : summary.hasHeader ? stream.problem (summary.header)
                                            : "it has no complete header block (" + juce::String (summary.decompressedLength)
                                                  + " bytes decompress)";
    return summary;
}
