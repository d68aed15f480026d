/*
 * Checks the payloads writePayload produces. With one thread the bytes equal zlib's own deflate
 * stream fed one slot at a time. With more threads the stream still decodes under zlib's one-shot
 * uncompress and under the launcher's PayloadStream, wherever the chunks are cut. It also checks
 * that each indexed chunk inflates alone as raw deflate and that the two header bytes match zlib's
 * at every level. Finally it checks how the writer handles a size limit, a stop from its progress
 * callback and a destination that refuses writes.
 */
#include "PayloadCompressor.h"
#include "PayloadStream.h"
#include "PayloadTestData.h"
#include "PayloadWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace testdata;

namespace
{
    // result defaults to ok. payload holds whatever reached the output, even when result reports a
    // failure.
    struct Packed
    {
        juce::Result result = juce::Result::ok();
        std::string payload;
    };

    Packed pack (const std::string& x86, const std::string& x64, const PackingOptions& options,
                 const PackingProgress& progress = {})
    {
        juce::MemoryInputStream a (x86.data(), x86.size(), false), b (x64.data(), x64.size(), false);
        juce::MemoryOutputStream out;
        Packed packed;
        packed.result = writePayload (a, b, out, options, progress);
        packed.payload.assign (static_cast<const char*> (out.getData()), out.getDataSize());
        return packed;
    }

    // Unless given, chunks are one mebibyte and the level is 6.
    PackingOptions withThreads (int threads, int chunkSize = 1 << 20, int level = 6)
    {
        PackingOptions options;
        options.threads = threads;
        options.chunkSize = chunkSize;
        options.compressionLevel = level;
        return options;
    }

    /** The stream that packs made before there were threads: zlib's own, fed a slot at a
        time (at level 0 the stored blocks follow the feeding).
    */
    std::string zlibCompressSlotBySlot (const std::string& data, int level)
    {
        z_stream stream {};
        EXPECT_EQ (deflateInit (&stream, level), Z_OK);

        // deflateBound covers the whole input, and the extra 1024 bytes are slack, so deflate
        // never runs out of output space.
        std::string out (deflateBound (&stream, (uLong) data.size()) + 1024, '\0');
        stream.next_out = reinterpret_cast<Bytef*> (out.data());
        stream.avail_out = (uInt) out.size();

        // Each step hands over exactly blockSize bytes, so data must be a whole number of blocks,
        // as a laid-out payload is.
        for (size_t start = 0; start < data.size(); start += PayloadFormat::blockSize)
        {
            stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (data.data() + start));
            stream.avail_in = PayloadFormat::blockSize;
            EXPECT_EQ (deflate (&stream, Z_NO_FLUSH), Z_OK);
        }

        EXPECT_EQ (deflate (&stream, Z_FINISH), Z_STREAM_END);
        // total_out is how much deflate wrote, so resizing to it drops the unused slack.
        out.resize (stream.total_out);
        deflateEnd (&stream);
        return out;
    }

    /** zlib's own one-shot inflate, which checks the header and the trailer itself. */
    std::string inflateWithZlib (const std::string& payload, size_t expectedLength)
    {
        // One spare byte lets a stream that is one byte too long still decode, so it shows up as a
        // mismatch in the caller's comparison.
        std::string out (expectedLength + 1, '\0');
        auto length = (uLongf) out.size();
        auto result = uncompress (reinterpret_cast<Bytef*> (out.data()), &length,
                                  reinterpret_cast<const Bytef*> (payload.data()), (uLong) payload.size());
        EXPECT_EQ (result, Z_OK);
        out.resize (length);
        return out;
    }

    /** The launcher's reader: every byte, and whether the stream checked out at its end. */
    std::string inflateWithOurReader (const std::string& payload, bool& checksOut)
    {
        PayloadStream stream (bytesOf (payload));
        std::string out;
        char buffer[5000];

        // Reads 5000 bytes at a time until read returns 0.
        while (auto got = stream.read (buffer, sizeof (buffer)))
            out.append (buffer, (size_t) got);

        // The first 16 bytes are the two 8-byte sizes, so a shorter output has no header to check
        // the stream against.
        checksOut = out.size() >= 16 && stream.deliveredWholePayload (PayloadFormat::readHeader (out.data()));
        return out;
    }
}

//==============================================================================
TEST (PayloadWriter, OneThreadWritesExactlyZlibsOwnStream)
{
    auto x86 = makePackage (5000, 1), x64 = makePackage (70000, 2);
    auto layout = layOutPayload (x86, x64, SlotFill::zeros);

    for (int level : { 0, 1, 6, 9 })
    {
        // Even with 4096-byte chunks requested, one thread must give exactly zlib's bytes.
        auto packed = pack (x86, x64, withThreads (1, 4096, level));
        ASSERT_TRUE (packed.result.wasOk());
        EXPECT_TRUE (packed.payload == zlibCompressSlotBySlot (layout, level)) << "level " << level;
    }
}

TEST (PayloadWriter, ParallelStreamsReadBackWhereverTheChunksAreCut)
{
    // {0, 0} gives a payload that is only the lead-in, and 70001/3 puts almost all the data on one
    // side.
    const std::pair<size_t, size_t> sizes[] = { { 0, 0 }, { 5000, 10000 }, { 70001, 3 } };
    // Chunk sizes below, at and above the 2048-byte slot, some not multiples of it, up to one
    // larger than every layout here. The largest layout is 2048 + 70 * 2048 = 145408 bytes.
    const int chunkSizes[] = { 1000, 2048, 4097, 32767, 40000, 1 << 20 };

    for (auto [s86, s64] : sizes)
    {
        auto x86 = makePackage (s86, 3), x64 = makePackage (s64, 4);
        auto layout = layOutPayload (x86, x64, SlotFill::zeros);

        for (int threads : { 2, 4 })
        {
            for (int chunkSize : chunkSizes)
            {
                auto where = std::to_string (s86) + "/" + std::to_string (s64) + ", " + std::to_string (threads)
                           + " threads, chunks of " + std::to_string (chunkSize);

                auto packed = pack (x86, x64, withThreads (threads, chunkSize));
                ASSERT_TRUE (packed.result.wasOk()) << where;
                // Level 6 is withThreads' default, so the stream must begin with zlib's header
                // bytes for that level.
                EXPECT_EQ (packed.payload.substr (0, 2), "\x78\x9c") << where;
                EXPECT_TRUE (inflateWithZlib (packed.payload, layout.size()) == layout) << where;

                bool checksOut = false;
                EXPECT_TRUE (inflateWithOurReader (packed.payload, checksOut) == layout) << where;
                EXPECT_TRUE (checksOut) << where;
            }
        }
    }
}

TEST (PayloadWriter, EachChunkInflatesOnItsOwn)
{
    // Slot-sized chunks: each 64-bit slot repeats the chunk before it, which a chunk that
    // leaned on the data before it would encode as a match that no fresh inflater can follow.
    auto package = makePackage (200000, 5);
    juce::MemoryInputStream a (package.data(), package.size(), false), b (package.data(), package.size(), false);
    juce::MemoryOutputStream out;
    PayloadIndex::Index index;
    ASSERT_TRUE (writePayload (a, b, out, withThreads (2, 2048), {}, &index).wasOk());

    const auto layout = layOutPayload (package, package, SlotFill::zeros);
    // One chunk for each started 2048 bytes of the laid-out payload.
    ASSERT_EQ (index.chunks.size(), (layout.size() + 2047) / 2048);

    for (size_t i = 0; i < index.chunks.size(); ++i)
    {
        z_stream z {};
        // A negative window size makes zlib inflate raw deflate with no header or trailer, so each
        // chunk is decoded without any earlier chunk's data.
        ASSERT_EQ (inflateInit2 (&z, -15), Z_OK);
        std::string chunk (index.decompressedEnd (i) - index.chunks[i].decompressedOffset, '\0');
        z.next_in = (Bytef*) out.getData() + index.chunks[i].compressedOffset;
        z.avail_in = (uInt) (index.compressedEnd (i) - index.chunks[i].compressedOffset);
        z.next_out = (Bytef*) chunk.data();
        z.avail_out = (uInt) chunk.size();
        // Z_SYNC_FLUSH lets a chunk that ends without the final block return Z_OK. Only the last
        // chunk may end the stream.
        auto result = inflate (&z, Z_SYNC_FLUSH);
        inflateEnd (&z);

        EXPECT_EQ (result, i + 1 == index.chunks.size() ? Z_STREAM_END : Z_OK) << i;
        // No input left over means the chunk's compressed range ends exactly where its deflate
        // data ends.
        EXPECT_EQ (z.avail_in, 0u) << i;
        EXPECT_TRUE (chunk == layout.substr ((size_t) index.chunks[i].decompressedOffset, chunk.size())) << i;
    }
}

TEST (PayloadWriter, HeaderMatchesZlibAtEveryLevel)
{
    for (int level = 0; level <= 9; ++level)
    {
        // zlibHeaderFor must agree with the first two bytes zlib writes for an empty input at the
        // same level.
        auto header = zlibHeaderFor (level);
        auto reference = zlibCompress ({}, level);
        EXPECT_EQ (header[0], (juce::uint8) reference[0]) << "level " << level;
        EXPECT_EQ (header[1], (juce::uint8) reference[1]) << "level " << level;

        // Three threads, 1500-byte chunks and an empty x64 package must still begin with that same
        // header.
        auto packed = pack (makePackage (3000, 6), {}, withThreads (3, 1500, level));
        EXPECT_EQ (packed.payload.substr (0, 2), reference.substr (0, 2)) << "level " << level;
    }
}

//==============================================================================
TEST (PayloadWriter, RefusesAPayloadPastTheSizeLimit)
{
    auto x86 = makePackage (5000, 7), x64 = makePackage (6000, 8);

    for (int threads : { 1, 2 })
    {
        auto options = withThreads (threads, 1024);
        auto fullSize = pack (x86, x64, options).payload.size();

        // A limit equal to the full size still passes. A limit one byte smaller must fail, and the
        // message must name that limit.
        options.maxPayloadSize = (juce::int64) fullSize;
        EXPECT_TRUE (pack (x86, x64, options).result.wasOk()) << threads << " threads";

        options.maxPayloadSize = (juce::int64) fullSize - 1;
        auto tooLarge = pack (x86, x64, options);
        EXPECT_EQ (tooLarge.result.getErrorMessage(),
                   "the payload passes " + juce::String (fullSize - 1) + " bytes, the most a launcher resource holds")
            << threads << " threads";
        // The output stops at the limit instead of running past it.
        EXPECT_LE (tooLarge.payload.size(), fullSize - 1);
    }
}

TEST (PayloadWriter, StopsWhenAskedWithWorkInFlight)
{
    auto x86 = makePackage (600000, 9);
    int calls = 0;

    // The callback returns true on its first call and false on its second, asking the writer to
    // stop while it runs with four threads.
    auto packed = pack (x86, x86, withThreads (4, 4096), [&calls] (juce::int64, juce::int64) { return ++calls < 2; });

    EXPECT_EQ (packed.result.getErrorMessage(), "interrupted");
    // No further progress call follows the request to stop.
    EXPECT_EQ (calls, 2);
}

TEST (PayloadWriter, ReportsADestinationThatFails)
{
    // A stream that takes the first few kilobytes and then fails, like a full disk.
    struct FullDisk : juce::MemoryOutputStream
    {
        bool write (const void* data, size_t size) override
        {
            // Refuses any write that would take the total past 3000 bytes. The && skips the real
            // write, so none of that piece is stored.
            return getDataSize() + size <= 3000 && juce::MemoryOutputStream::write (data, size);
        }
    };

    for (int threads : { 1, 2 })
    {
        auto x86 = makePackage (50000, 10);
        juce::MemoryInputStream a (x86.data(), x86.size(), false), b (x86.data(), x86.size(), false);
        FullDisk out;

        // Both the single-thread path and the threaded path must turn the refused write into the
        // same error.
        EXPECT_EQ (writePayload (a, b, out, withThreads (threads, 4096)).getErrorMessage(), "could not write the payload")
            << threads << " threads";
    }
}
