/*
 * Calls writeOSAppropriateInstaller directly on payloads from writePayload and from the test
 * layout helpers. It checks what lands in the target file, in the debug log and in progress. The
 * fixture makes a fresh directory for each test. Its extract helper passes a stop check that
 * records progress on every call and, if asked, returns true after a set number of checks; it then
 * reads the target back. Extraction appends to an existing target, so tests delete it between runs
 * that reuse a name.
 */
#include "PackageExtraction.h"
#include "PayloadFormat.h"
#include "PayloadTestData.h"
#include "PayloadWriter.h"

#include <gtest/gtest.h>

using namespace testdata;

namespace
{
    class PackageExtraction : public testing::Test
    {
    protected:
        void SetUp() override
        {
            directory = juce::File::createTempFile ("extraction");
            ASSERT_TRUE (directory.createDirectory());
        }

        void TearDown() override   { directory.deleteRecursively(); }

        // What one extraction left behind: its result, the captured log, the target contents, and
        // progress at each check plus once at the end.
        struct Outcome
        {
            bool ok = false;
            std::string log;
            std::string written;
            std::vector<int> progress;
        };

        /** Extracts with a stop request after the given number of checks (-1: never). */
        Outcome extract (const std::string& payload, bool is64Bit, int stopAfterChecks = -1)
        {
            Outcome outcome;
            auto target = directory.getChildFile (is64Bit ? "Jor5_x64.msi" : "Jor5_x86.msi");
            int checks = 0;

            // The extraction writes progress here, and the stop check samples it.
            std::atomic<int> progress { 0 };

            outcome.log = captureDebugOutput ([&]
            {
                outcome.ok = writeOSAppropriateInstaller (bytesOf (payload), is64Bit, target,
                                                          [&]
                                                          {
                                                              outcome.progress.push_back (progress);
                                                              // checks++ counts calls from 0. So 0 stops at the
                                                              // first check, while 3 lets three checks pass and
                                                              // stops at the fourth.
                                                              return stopAfterChecks >= 0 && checks++ >= stopAfterChecks;
                                                          },
                                                          progress);
            });

            // The value after the call returns, so back() is the progress the extraction ended on.
            outcome.progress.push_back (progress);
            outcome.written = readFile (target);
            return outcome;
        }

        juce::File directory;
    };

    std::string packWithOurWriter (const std::string& x86, const std::string& x64, int level = 6)
    {
        juce::MemoryInputStream a (x86.data(), x86.size(), false), b (x64.data(), x64.size(), false);
        juce::MemoryOutputStream out;
        EXPECT_TRUE (writePayload (a, b, out, level).wasOk());
        // Returns the compressed payload as bytes, so tests can cut, extend or patch it.
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }
}

//==============================================================================
TEST_F (PackageExtraction, RoundTripsEverySizeThroughOurWriter)
{
    // Sizes include empty packages and lengths on either side of the 2048-byte block: 2047, 2048,
    // 2049, and 6144, which is three whole blocks.
    const std::pair<size_t, size_t> sizes[] = { { 5000, 10000 }, { 10000, 5000 }, { 0, 1 }, { 1, 0 }, { 0, 0 },
                                                { 2047, 2048 }, { 2049, 6144 }, { 6144, 6144 } };

    for (auto [s86, s64] : sizes)
    {
        auto x86 = makePackage (s86, 1), x64 = makePackage (s64, 2);
        auto payload = packWithOurWriter (x86, x64);

        // The writer's stream is exactly the format's layout with zeros as fill.
        std::string decompressed;
        {
            juce::MemoryInputStream in (payload.data(), payload.size(), false);
            // Inflates the writer's output without the extractor, so it can be compared with the
            // reference layout.
            juce::GZIPDecompressorInputStream z (in);
            juce::MemoryBlock block;
            z.readIntoMemoryBlock (block);
            decompressed.assign (static_cast<const char*> (block.getData()), block.getSize());
        }
        EXPECT_TRUE (decompressed == layOutPayload (x86, x64, SlotFill::zeros)) << s86 << "/" << s64;

        auto a = extract (payload, false);
        ASSERT_TRUE (a.ok) << s86 << "/" << s64 << ": " << a.log;
        EXPECT_TRUE (a.written == x86);
        // Extraction appends, so the target is removed before the next run that uses this name.
        directory.getChildFile ("Jor5_x86.msi").deleteFile();

        auto b = extract (payload, true);
        ASSERT_TRUE (b.ok) << s86 << "/" << s64 << ": " << b.log;
        EXPECT_TRUE (b.written == x64);
        directory.getChildFile ("Jor5_x64.msi").deleteFile();

        // A good extraction writes nothing to the debug log.
        EXPECT_EQ (a.log + b.log, "");
    }
}

TEST_F (PackageExtraction, ReadsAnyPackerThatFollowsTheFormat)
{
    auto x86 = makePackage (5000, 3), x64 = makePackage (10000, 4);

    // Every fill for the unused slot space, at every compression level, must extract the same
    // bytes.
    for (auto fill : { SlotFill::zeros, SlotFill::pattern, SlotFill::previousBlock })
    {
        for (int level : { 0, 1, 9 })
        {
            auto payload = zlibCompress (layOutPayload (x86, x64, fill), level);

            auto a = extract (payload, false);
            EXPECT_TRUE (a.ok && a.written == x86) << "level " << level << ": " << a.log;
            directory.getChildFile ("Jor5_x86.msi").deleteFile();

            auto b = extract (payload, true);
            EXPECT_TRUE (b.ok && b.written == x64) << "level " << level << ": " << b.log;
            directory.getChildFile ("Jor5_x64.msi").deleteFile();
        }
    }
}

TEST_F (PackageExtraction, ProgressRisesToOneHundredBlockByBlock)
{
    auto x64 = makePackage (10 * 2048 + 100, 5);
    // Only the 64-bit slot has data: 10 whole blocks and 100 bytes more, 20580 bytes in all.
    auto outcome = extract (packWithOurWriter ({}, x64), true);

    ASSERT_TRUE (outcome.ok);
    EXPECT_TRUE (std::is_sorted (outcome.progress.begin(), outcome.progress.end()));
    EXPECT_EQ (outcome.progress.front(), 0);
    // After one 2048-byte block, progress is 2048 * 100 / 20580 = 9 in integer arithmetic.
    EXPECT_EQ (outcome.progress[1], 2048 * 100 / (10 * 2048 + 100));
    EXPECT_EQ (outcome.progress.back(), 100);
}

//==============================================================================
TEST_F (PackageExtraction, RejectsAPayloadShorterThanItsHeader)
{
    // 2047 zero bytes, one short of the 2048-byte header.
    auto payload = zlibCompress (std::string (2047, '\0'), 6);
    auto outcome = extract (payload, false);

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.log, "WriteOSAppropriateInstaller: first chunk of data read was only 2047 bytes!\n");
    EXPECT_EQ (outcome.written, "");
    // The target is created, and left empty, before the short header is found.
    EXPECT_TRUE (directory.getChildFile ("Jor5_x86.msi").existsAsFile());

    // An empty payload fails as well.
    EXPECT_FALSE (extract ("", true).ok);
}

TEST_F (PackageExtraction, ReportsAStreamCutInsideThePackage)
{
    auto x86 = makePackage (20000, 6), x64 = makePackage (20000, 7);
    // Level 0 stores the data, so halving the stream cuts it partway through the 64-bit package.
    auto payload = packWithOurWriter (x86, x64, 0);
    payload.resize (payload.size() / 2);

    auto outcome = extract (payload, true);

    EXPECT_FALSE (outcome.ok);
    EXPECT_NE (outcome.log.find ("WriteOSAppropriateInstaller: byteswritten="), std::string::npos);
    EXPECT_NE (outcome.log.find (" but 20000 expected"), std::string::npos);
    EXPECT_LT (outcome.written.size(), x64.size());
    // What was written is a correct prefix of the package.
    EXPECT_TRUE (outcome.written == x64.substr (0, outcome.written.size()));
}

TEST_F (PackageExtraction, CatchesDamageThatStillDecompresses)
{
    auto x86 = makePackage (9000, 8), x64 = makePackage (9000, 9);
    const auto intact = packWithOurWriter (x86, x64, 0);

    // A stored block carries the bytes as they are: change one inside each package's data
    // and the stream still inflates, but to the wrong bytes.
    for (bool is64Bit : { false, true })
    {
        auto damaged = intact;
        auto& original = is64Bit ? x64 : x86;
        // Level 0 keeps package bytes unchanged in the stream, so a slice of the package can be
        // found there.
        auto at = damaged.find (original.substr (4000, 64));
        ASSERT_NE (at, std::string::npos);
        // Flipping one bit changes the data but not the structure of the stream.
        damaged[at + 10] ^= 0x01;

        auto outcome = extract (damaged, is64Bit);
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.log, "WriteOSAppropriateInstaller: payload checksum mismatch\n");
        // A fresh directory, so the next run does not append to this failed target.
        directory.deleteRecursively();
        directory.createDirectory();
    }

    // Damage in the other package's slots fails the run too: the payload as a whole is bad.
    auto damaged = intact;
    // Extracting x86 still fails when a bit is flipped inside the x64 data.
    damaged[damaged.find (x64.substr (100, 64)) + 5] ^= 0x40;
    EXPECT_FALSE (extract (damaged, false).ok);
}

TEST_F (PackageExtraction, RequiresTheWholePayloadAndNothingAfterIt)
{
    auto x86 = makePackage (3000, 10), x64 = makePackage (7000, 11);
    auto laidOut = layOutPayload (x86, x64, SlotFill::zeros);

    // A packer that stopped after the last block it needed.
    auto truncated = zlibCompress (laidOut.substr (0, laidOut.size() - 2048), 6);
    EXPECT_FALSE (extract (truncated, false).ok);

    // Bytes after the end of the compressed stream.
    auto trailing = zlibCompress (laidOut, 6) + "junk";
    EXPECT_FALSE (extract (trailing, false).ok);
}

TEST_F (PackageExtraction, RefusesImpossibleSizesQuickly)
{
    std::string header (2048, '\0');
    // Only the header: an x86 size of -5 and an x64 size of the largest int64, with no package
    // data after it.
    PayloadFormat::writeHeader ({ -5, std::numeric_limits<juce::int64>::max() }, header.data());
    auto payload = zlibCompress (header, 6);

    auto negative = extract (payload, false);
    EXPECT_FALSE (negative.ok);
    EXPECT_EQ (negative.log, "WriteOSAppropriateInstaller: invalid package size -5\n");

    // A size no payload could hold must end on the first short read, not after 2^52 blocks.
    auto huge = extract (payload, true);
    EXPECT_FALSE (huge.ok);
    // The size is reported exactly as given, and no byte is written.
    EXPECT_EQ (huge.log, "WriteOSAppropriateInstaller: byteswritten=0 but 9223372036854775807 expected\n");
}

//==============================================================================
TEST_F (PackageExtraction, StopsBeforeTheFirstBlock)
{
    auto payload = packWithOurWriter (makePackage (5000, 12), {});
    // A stop at the very first check leaves nothing written.
    auto outcome = extract (payload, false, 0);

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.log, "WriteOSAppropriateInstaller: byteswritten=0 but 5000 expected\n");
    EXPECT_EQ (outcome.written, "");
}

TEST_F (PackageExtraction, StopsWithinOneBlockDuringTheCopy)
{
    auto x64 = makePackage (100000, 13);
    // Both packages are 100000 bytes. While extracting the second, three checks pass and the
    // fourth stops the run with 3 * 2048 = 6144 bytes copied.
    auto outcome = extract (packWithOurWriter (makePackage (100000, 14), x64), true, 3);

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.log, "WriteOSAppropriateInstaller: byteswritten=6144 but 100000 expected\n");
    EXPECT_TRUE (outcome.written == x64.substr (0, 6144));
}

TEST_F (PackageExtraction, StopsWhileVerifyingTheTail)
{
    // The 32-bit package is done after one block; the rest of the payload is still to check.
    auto payload = packWithOurWriter (makePackage (10, 15), makePackage (50000, 16));
    // Two checks pass, and the third, which falls during verification, stops the run.
    auto outcome = extract (payload, false, 2);

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.log, "WriteOSAppropriateInstaller: stopped before the payload was verified\n");
}

//==============================================================================
TEST_F (PackageExtraction, AppendsToAnExistingTarget)
{
    auto x86 = makePackage (3000, 17);
    // The existing content must stay in front of the extracted package.
    directory.getChildFile ("Jor5_x86.msi").replaceWithText ("already here");

    auto outcome = extract (packWithOurWriter (x86, {}), false);

    EXPECT_TRUE (outcome.ok) << outcome.log;
    EXPECT_TRUE (outcome.written == "already here" + x86);
}

TEST_F (PackageExtraction, FailsWhenTheTargetCannotBeWritten)
{
    auto payload = packWithOurWriter (makePackage (40000, 18), {});
    std::atomic<int> progress { 0 };

    juce::String log = captureDebugOutput ([&]
    {
        // The target's parent directory does not exist, so opening the target for writing fails.
        EXPECT_FALSE (writeOSAppropriateInstaller (bytesOf (payload), false, directory.getChildFile ("missing/Jor5_x86.msi"),
                                                   [] { return false; }, progress));
    });

    EXPECT_EQ (log, "WriteOSAppropriateInstaller: error writing to file!\n");
}

TEST_F (PackageExtraction, FailsWhenTheLastBufferedBytesCannotBeWritten)
{
    // Small enough to sit entirely in the file stream's buffer until it is closed: only the
    // check on closing can notice that the device is full.
    auto payload = packWithOurWriter (makePackage (3000, 19), {});
    std::atomic<int> progress { 0 };

    juce::String log = captureDebugOutput ([&]
    {
        // /dev/full can be opened, but every write to it fails because no space is left.
        EXPECT_FALSE (writeOSAppropriateInstaller (bytesOf (payload), false, juce::File ("/dev/full"),
                                                   [] { return false; }, progress));
    });

    EXPECT_EQ (log, "WriteOSAppropriateInstaller: error writing to file!\n");
    EXPECT_EQ (progress, 100);   // the copy itself went through; the caller decides on -1
}
