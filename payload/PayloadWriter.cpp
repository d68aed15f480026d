/*
 * Packs two package streams into one compressed payload. A header block carries both sizes. Then,
 * for each block index, the 32-bit package's block is followed by the 64-bit one's, with zeros
 * past either package's end. All of it goes through one compressor into a size-limited sink. Each
 * package is read once, in order, so both streams must start at their beginning.
 */
#include "PayloadWriter.h"
#include "PayloadCompressor.h"
#include "PayloadFormat.h"

namespace
{
    /** Reads one package's next block into a slot; past its last block the slot is all fill. */
    bool fillSlot (juce::InputStream& package, juce::int64 size, juce::int64 block, char* slot)
    {
        // Zeroing first means a short last block, and every slot past the package's end, carries
        // zero fill instead of the previous slot's bytes.
        std::memset (slot, 0, PayloadFormat::blockSize);

        auto start = block * PayloadFormat::blockSize;

        if (start >= size)
            return true;

        // With size 2.5 blocks, block 2 starts at 2 blocks and reads half a block; the length
        // never exceeds blockSize, so it fits an int.
        auto length = (int) juce::jmin ((juce::int64) PayloadFormat::blockSize, size - start);
        return package.read (slot, length) == length;
    }
}

juce::Result writePayload (juce::InputStream& x86Package,
                           juce::InputStream& x64Package,
                           juce::OutputStream& destination,
                           const PackingOptions& options,
                           const PackingProgress& progress,
                           PayloadIndex::Index* index)
{
    PayloadFormat::Header header { x86Package.getTotalLength(), x64Package.getTotalLength() };

    if (! PayloadFormat::isValidPackageSize (header.x86Size) || ! PayloadFormat::isValidPackageSize (header.x64Size))
        return juce::Result::fail ("the size of a package is unknown");

    const int level = juce::jlimit (0, 9, options.compressionLevel);
    PayloadSink sink (destination, options.maxPayloadSize);
    auto zlib = PayloadCompressor::create (sink, level, options.threads, options.chunkSize);

    auto writeFailure = [&sink, &options]
    {
        return juce::Result::fail (sink.tooLarge ? "the payload passes " + juce::String (options.maxPayloadSize)
                                                     + " bytes, the most a launcher resource holds"
                                                 : juce::String ("could not write the payload"));
    };

    char slot[PayloadFormat::blockSize];
    PayloadFormat::writeHeader (header, slot);

    if (! zlib->write (slot, sizeof (slot)))
        return writeFailure();

    const auto pairs = PayloadFormat::slotPairCount (header);
    const auto total = header.x86Size + header.x64Size;

    for (juce::int64 k = 0; k < pairs; ++k)
    {
        if (! fillSlot (x86Package, header.x86Size, k, slot))
            return juce::Result::fail ("the 32-bit package could not be read to its end");

        if (! zlib->write (slot, sizeof (slot)))
            return writeFailure();

        if (! fillSlot (x64Package, header.x64Size, k, slot))
            return juce::Result::fail ("the 64-bit package could not be read to its end");

        if (! zlib->write (slot, sizeof (slot)))
            return writeFailure();

        if (progress && (k % 256 == 0 || k == pairs - 1))
        {
            // Counts both packages' blocks as done, capped at the real total since the last slots
            // may be partly fill; the callback runs every 256 pairs and on the last pair.
            auto done = juce::jmin (total, (k + 1) * PayloadFormat::blockSize * 2);

            if (! progress (done, total))
                return juce::Result::fail ("interrupted");
        }
    }

    if (! zlib->finish())
        return writeFailure();

    // The index is copied only after finish succeeds, so on any failure the caller's index is left
    // as it was.
    if (index != nullptr)
        *index = zlib->index();

    return juce::Result::ok();
}
