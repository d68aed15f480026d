/*
 * Runs payloads through writePayload with the index captured, serialises that index with
 * PayloadIndex::write, then reads it back with PayloadIndex::read and extracts one package with
 * writeOSAppropriateInstaller. The helpers pack and extract carry the data through these calls.
 * extract records progress at every stop check the installer makes and can ask it to stop after a
 * given number of checks. The tests cover every kind of chunk cut, the memory plan for parallel
 * inflation, indexes damaged in many ways, damaged compressed data and stopping part way.
 */
#include "PackageExtraction.h"
#include "ParallelInflate.h"
#include "PayloadFormat.h"
#include "PayloadIndex.h"
#include "PayloadTestData.h"
#include "PayloadWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace testdata;

namespace
{
    // One packed payload, the index writePayload reported for it, and that index in serialised
    // form.
    struct Packed
    {
        std::string payload;
        PayloadIndex::Index index;
        std::string blob;
    };

    Packed pack (const std::string& x86, const std::string& x64, int threads, int chunkSize)
    {
        juce::MemoryInputStream a (x86.data(), x86.size(), false), b (x64.data(), x64.size(), false);
        juce::MemoryOutputStream out;
        PackingOptions options;
        options.threads = threads;
        options.chunkSize = chunkSize;

        Packed packed;
        // The index comes back through the last argument.
        EXPECT_TRUE (writePayload (a, b, out, options, {}, &packed.index).wasOk());
        packed.payload.assign ((const char*) out.getData(), out.getDataSize());
        auto blob = PayloadIndex::write (packed.index);
        packed.blob.assign ((const char*) blob.getData(), blob.getSize());
        return packed;
    }

    // failure starts as other and changes only if the installer writes through the pointer it is
    // given. progress holds a snapshot at each stop check, plus a final one taken after the call.
    struct Extracted
    {
        bool ok = false;
        ExtractionFailure failure = ExtractionFailure::other;
        std::string written;
        std::vector<int> progress;
    };

    Extracted extract (const std::string& payload, const std::string& blob, bool is64Bit, int stopAfterChecks = -1)
    {
        auto target = juce::File::createTempFile ("index-extraction");
        std::atomic<int> progress { 0 };
        Extracted outcome;
        int checks = 0;

        captureDebugOutput ([&]
        {
            // The lambda is the stop check. Each call records the progress so far and returns true
            // on the call numbered stopAfterChecks, counting from zero, or on any later call. So 0
            // stops at the first check, and -1 never stops.
            outcome.ok = writeOSAppropriateInstaller (PayloadSource { bytesOf (payload), bytesOf (blob), 4 }, is64Bit, target, [&]
            {
                outcome.progress.push_back (progress);
                return stopAfterChecks >= 0 && checks++ >= stopAfterChecks;
            }, progress, &outcome.failure);
        });

        // Taken after the call returns, so back() is always the final progress.
        outcome.progress.push_back (progress);
        outcome.written = readFile (target);
        target.deleteFile();
        return outcome;
    }

    // Recomputes the CRC-32 over everything before the blob's last four bytes and stores it there
    // little-endian. This lets damage made elsewhere get past the checksum and reach the reader's
    // later checks.
    void fixChecksum (std::string& blob)
    {
        auto crc = crc32 (crc32 (0, nullptr, 0), (const Bytef*) blob.data(), (uInt) (blob.size() - 4));

        for (size_t i = 0; i < 4; ++i)
            blob[blob.size() - 4 + i] = (char) ((crc >> (8 * i)) & 0xff);
    }

    // Stores value little-endian at byte at, the same way the chunk count at offset 8 is read
    // back.
    void put32 (std::string& blob, size_t at, juce::uint32 value)
    {
        for (size_t i = 0; i < 4; ++i)
            blob[at + i] = (char) ((value >> (8 * i)) & 0xff);
    }

    // Byte offset of a chunk's entry: entries of PayloadIndex::chunkSize bytes each follow the
    // fixedSize bytes at the start.
    size_t entry (size_t chunk)   { return PayloadIndex::fixedSize + chunk * PayloadIndex::chunkSize; }
}

//==============================================================================
// Chunk sizes that put the cuts in every kind of place: a single chunk, cuts on slot
// boundaries, inside a slot and inside the header block, and a short last chunk.
TEST (PayloadIndex, EveryChunkLayoutExtractsBothPackagesInParallel)
{
    const auto x86 = makePackage (300000, 1), x64 = makePackage (123457, 2);

    for (int chunkSize : { 1 << 22, 1 << 16, 3000, 777 })
    {
        SCOPED_TRACE (chunkSize);
        auto packed = pack (x86, x64, 3, chunkSize);
        // Ceiling division: one chunk for each started chunkSize bytes of the laid-out payload.
        const auto expectedChunks = (packed.index.decompressedLength + (juce::uint64) chunkSize - 1) / (juce::uint64) chunkSize;

        PayloadIndex::Index read;
        EXPECT_EQ (PayloadIndex::read (bytesOf (packed.blob), bytesOf (packed.payload), read), "");
        EXPECT_EQ (read.chunks.size(), expectedChunks);
        // Workers are planned only when there is more than one chunk to share out.
        EXPECT_EQ (planParallelInflate (read, 4).workers > 0, expectedChunks > 1);

        // Still one zlib stream for any reader.
        EXPECT_EQ (juce::uint64 (layOutPayload (x86, x64, SlotFill::zeros).size()), read.decompressedLength);

        for (bool is64Bit : { false, true })
        {
            auto outcome = extract (packed.payload, packed.blob, is64Bit);
            EXPECT_TRUE (outcome.ok);
            EXPECT_TRUE (outcome.written == (is64Bit ? x64 : x86));
            // Progress must never go back, and it must finish at exactly 100.
            EXPECT_TRUE (std::is_sorted (outcome.progress.begin(), outcome.progress.end()));
            EXPECT_EQ (outcome.progress.back(), 100);
        }
    }
}

TEST (PayloadIndex, OneThreadWritesOneChunkThatIsReadSequentially)
{
    auto packed = pack (makePackage (50000, 3), makePackage (7000, 4), 1, 1 << 20);
    PayloadIndex::Index read;

    EXPECT_EQ (PayloadIndex::read (bytesOf (packed.blob), bytesOf (packed.payload), read), "");
    EXPECT_EQ (read.chunks.size(), 1u);
    EXPECT_EQ (planParallelInflate (read, 8).workers, 0);
    EXPECT_TRUE (extract (packed.payload, packed.blob, true).ok);
}

TEST (PayloadIndex, PlanKeepsTheChunksWithinTheMemoryBudget)
{
    // Decompressed offsets 1 << 20 apart make each of the 40 chunks 1 MiB.
    PayloadIndex::Index index { 1000, (juce::uint64) 40 << 20, {} };

    for (juce::uint64 i = 0; i < 40; ++i)
        index.chunks.push_back ({ 2 + i * 10, i << 20, 1 });

    // One thread gives no workers, and four threads give four workers with a window of 8 chunks.
    // With 64 threads the window stops at 32, although 40 chunks exist.
    EXPECT_EQ (planParallelInflate (index, 1).workers, 0);
    EXPECT_EQ (planParallelInflate (index, 4).workers, 4);
    EXPECT_EQ (planParallelInflate (index, 4).window, 8u);
    EXPECT_EQ (planParallelInflate (index, 64).window, 32u);
    // A 3 MiB budget fits three 1 MiB chunks, so the plan has three workers. A 1 MiB budget fits
    // only one chunk, and the plan falls back to no workers.
    EXPECT_EQ (planParallelInflate (index, 64, (size_t) 3 << 20).workers, 3);
    EXPECT_EQ (planParallelInflate (index, 64, (size_t) 1 << 20).workers, 0);
}

//==============================================================================
TEST (PayloadIndex, EveryDamagedIndexIsADamagedPayload)
{
    const auto x86 = makePackage (200000, 5), x64 = makePackage (90000, 6);
    const auto packed = pack (x86, x64, 2, 1 << 14);
    const auto other = pack (x64, x86, 2, 1 << 14);
    ASSERT_GT (packed.index.chunks.size(), 3u);

    // readerSeesIt says whether PayloadIndex::read itself rejects the damaged blob. Either way,
    // extraction must fail with payloadInvalid before reaching 100. A moved compressed offset
    // passes the reader's checks and is caught only during extraction.
    const struct { const char* what; std::function<void (std::string&)> damage; bool readerSeesIt; } cases[] = {
        { "a flipped byte",                   [] (std::string& b) { b[entry (1)] ^= 1; },                                     true },
        { "a compressed offset moved",        [] (std::string& b) { b[entry (2)] += 1; fixChecksum (b); },                    false },
        { "a decompressed offset moved",      [] (std::string& b) { b[entry (2) + 8] += 1; fixChecksum (b); },               true },
        { "offsets out of order",             [] (std::string& b) { std::swap_ranges (&b[entry (1)], &b[entry (2)], &b[entry (2)]); fixChecksum (b); }, true },
        { "a checksum that does not combine", [] (std::string& b) { b[entry (1) + 16] ^= 1; fixChecksum (b); },              true },
        { "truncated",                        [] (std::string& b) { b.resize (b.size() - 7); },                               true },
        { "truncated to its header",          [] (std::string& b) { b.resize (10); },                                         true },
        { "more chunks than it holds",        [] (std::string& b) { b[8] += 1; fixChecksum (b); },                            true },
        { "more chunks than the stream has",  [] (std::string& b) { put32 (b, 8, juce::ByteOrder::littleEndianInt (&b[8]) + 1);
                                                                    // Adds a copy of entry 0 just before the checksum,
                                                                    // so the blob's size agrees with the raised count.
                                                                    // The reader has to catch the extra chunk by
                                                                    // comparing the index with the payload.
                                                                    b.insert (b.size() - 4, b.substr (entry (0), PayloadIndex::chunkSize));
                                                                    fixChecksum (b); },                                       true },
        { "another payload's index",          [&] (std::string& b) { b = other.blob; },                                       true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case damages its own copy of the blob, so the damage does not build up from one
        // case to the next.
        auto blob = packed.blob;
        c.damage (blob);

        PayloadIndex::Index read;
        EXPECT_EQ (PayloadIndex::read (bytesOf (blob), bytesOf (packed.payload), read).isNotEmpty(), c.readerSeesIt);

        auto outcome = extract (packed.payload, blob, false);
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.failure, ExtractionFailure::payloadInvalid);
        EXPECT_LT (outcome.progress.back(), 100);
    }
}

TEST (PayloadIndex, DamageInsideAChunkIsFoundByThatChunk)
{
    auto packed = pack (makePackage (200000, 7), makePackage (100000, 8), 2, 1 << 14);
    auto payload = packed.payload;
    // Flips one bit five bytes into chunk 3's compressed data while the index stays intact.
    payload[(size_t) packed.index.chunks[3].compressedOffset + 5] ^= 0x10;

    auto outcome = extract (payload, packed.blob, true);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.failure, ExtractionFailure::payloadInvalid);
}

TEST (PayloadIndex, AStopEndsTheParallelExtraction)
{
    auto packed = pack (makePackage (400000, 9), makePackage (400000, 10), 2, 1 << 13);

    for (int stopAfter : { 0, 1, 10 })
    {
        // A stopAfter of 0, 1 or 10 stops at the first, second or eleventh check. The odd value
        // extracts the 64-bit package, so both packages are stopped.
        auto outcome = extract (packed.payload, packed.blob, stopAfter % 2 == 1, stopAfter);
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.failure, ExtractionFailure::stopped);
        EXPECT_LT (outcome.progress.back(), 100);
    }
}
