#include "PayloadWriter.h"
#include "PayloadFormat.h"

#include <zlib.h>

namespace
{
    /** One zlib stream onto an OutputStream, with every write checked. */
    class ZlibWriter
    {
    public:
        ZlibWriter (juce::OutputStream& destinationToUse, int level)
            : destination (destinationToUse)
        {
            ok = deflateInit (&stream, level) == Z_OK;
        }

        ~ZlibWriter()
        {
            deflateEnd (&stream);
        }

        bool write (const void* data, size_t size)   { return deflateAll (data, size, Z_NO_FLUSH); }
        bool finish()                                { return deflateAll (nullptr, 0, Z_FINISH); }

    private:
        bool deflateAll (const void* data, size_t size, int flush)
        {
            stream.next_in = static_cast<Bytef*> (const_cast<void*> (data));
            stream.avail_in = (uInt) size;

            while (ok)
            {
                stream.next_out = output;
                stream.avail_out = sizeof (output);

                auto result = deflate (&stream, flush);
                ok = (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR);

                auto produced = sizeof (output) - stream.avail_out;

                if (ok && produced > 0)
                    ok = destination.write (output, produced);

                if (result == Z_STREAM_END || (flush == Z_NO_FLUSH && stream.avail_in == 0 && stream.avail_out != 0))
                    break;
            }

            return ok;
        }

        juce::OutputStream& destination;
        z_stream stream {};
        Bytef output[1 << 16];
        bool ok = false;
    };

    /** Reads one package's next block into a slot; past its last block the slot is all fill. */
    bool fillSlot (juce::InputStream& package, juce::int64 size, juce::int64 block, char* slot)
    {
        std::memset (slot, 0, PayloadFormat::blockSize);

        auto start = block * PayloadFormat::blockSize;

        if (start >= size)
            return true;

        auto length = (int) juce::jmin ((juce::int64) PayloadFormat::blockSize, size - start);
        return package.read (slot, length) == length;
    }
}

juce::Result writePayload (juce::InputStream& x86Package,
                           juce::InputStream& x64Package,
                           juce::OutputStream& destination,
                           int compressionLevel,
                           const PackingProgress& progress)
{
    PayloadFormat::Header header { x86Package.getTotalLength(), x64Package.getTotalLength() };

    if (! PayloadFormat::isValidPackageSize (header.x86Size) || ! PayloadFormat::isValidPackageSize (header.x64Size))
        return juce::Result::fail ("the size of a package is unknown");

    ZlibWriter zlib (destination, juce::jlimit (0, 9, compressionLevel));

    char slot[PayloadFormat::blockSize];
    PayloadFormat::writeHeader (header, slot);

    if (! zlib.write (slot, sizeof (slot)))
        return juce::Result::fail ("could not write the payload");

    const auto pairs = PayloadFormat::slotPairCount (header);
    const auto total = header.x86Size + header.x64Size;

    for (juce::int64 k = 0; k < pairs; ++k)
    {
        if (! fillSlot (x86Package, header.x86Size, k, slot))
            return juce::Result::fail ("the 32-bit package could not be read to its end");

        if (! zlib.write (slot, sizeof (slot)))
            return juce::Result::fail ("could not write the payload");

        if (! fillSlot (x64Package, header.x64Size, k, slot))
            return juce::Result::fail ("the 64-bit package could not be read to its end");

        if (! zlib.write (slot, sizeof (slot)))
            return juce::Result::fail ("could not write the payload");

        if (progress && (k % 256 == 0 || k == pairs - 1))
        {
            auto done = juce::jmin (total, (k + 1) * PayloadFormat::blockSize * 2);

            if (! progress (done, total))
                return juce::Result::fail ("interrupted");
        }
    }

    if (! zlib.finish())
        return juce::Result::fail ("could not write the payload");

    return juce::Result::ok();
}
