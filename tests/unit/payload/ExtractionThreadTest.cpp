/*
 * Runs WriteOSAppropriateInstallerThread on payloads built in memory and checks the global
 * installerProgress it leaves behind. That is 100 after a complete package, and -1 after a
 * failure, a stop request or a refused hand-over. ThreadRun gives each run its own temporary
 * directory and a locatePayload that hands over the test's payload. A test sets any callbacks
 * before start, and waits for the thread to exit before reading progress or files.
 */
#include "InstallerProgress.h"
#include "PayloadTestData.h"
#include "WriteOSAppropriateInstallerThread.h"

#include <gtest/gtest.h>

using namespace testdata;

namespace
{
    // Owns the payload, the target directory and the thread, and deletes the directory when it
    // goes out of scope.
    struct ThreadRun
    {
        explicit ThreadRun (const std::string& payloadToUse)
            : payload (payloadToUse)
        {
            // createTempFile only picks an unused name; createDirectory then turns that name into
            // a directory.
            directory = juce::File::createTempFile ("thread");
            directory.createDirectory();
            // The lambda reads the payload member on each call, so the bytes stay owned by this
            // object while the thread runs.
            thread.locatePayload = [this] { return std::optional<PayloadBytes> (bytesOf (payload)); };
        }

        ~ThreadRun()   { directory.deleteRecursively(); }

        void start (bool is64Bit)
        {
            thread.is64Bit = is64Bit;
            thread.targetFile = directory.getChildFile (is64Bit ? "Jor5_x64.msi" : "Jor5_x86.msi");
            // Reset before starting, because installerProgress is shared by every run and still
            // holds the previous run's result.
            installerProgress = 0;
            thread.startThread();
        }

        std::string payload;
        juce::File directory;
        WriteOSAppropriateInstallerThread thread;
    };
}

TEST (ExtractionThread, LeavesOneHundredBehindForACompletePackage)
{
    auto x86 = makePackage (70000, 1), x64 = makePackage (30000, 2);
    // Level 6 compression over a laid-out payload whose unused slot space is filled with a
    // pattern.
    ThreadRun run (zlibCompress (layOutPayload (x86, x64, SlotFill::pattern), 6));

    EXPECT_EQ (run.thread.getThreadName(), "WriteInstallerThread");

    run.start (true);
    ASSERT_TRUE (run.thread.waitForThreadToExit (10000));
    EXPECT_EQ (installerProgress, 100);
    // With is64Bit true, the file written is the second package.
    EXPECT_TRUE (readFile (run.thread.targetFile) == x64);
}

TEST (ExtractionThread, LeavesMinusOneAfterAFailure)
{
    ThreadRun damaged ("this is not a zlib stream");
    // The log is captured so that the expected failure message stays out of the test output.
    captureDebugOutput ([&]
    {
        damaged.start (false);
        damaged.thread.waitForThreadToExit (10000);
    });
    EXPECT_EQ (installerProgress, -1);

    ThreadRun nothing ({});
    // With no payload found, the run fails without creating the target.
    nothing.thread.locatePayload = [] { return std::optional<PayloadBytes>(); };
    nothing.start (false);
    nothing.thread.waitForThreadToExit (10000);
    EXPECT_EQ (installerProgress, -1);
    EXPECT_FALSE (nothing.thread.targetFile.exists());
}

TEST (ExtractionThread, HonoursAStopRequestDuringTheCopy)
{
    // Large enough that the copy is still going when the request arrives.
    auto x86 = makePackage (24 << 20, 3);
    // Level 0 keeps the 24 MiB copy slow enough to interrupt.
    ThreadRun run (zlibCompress (layOutPayload (x86, {}, SlotFill::zeros), 0));

    auto log = captureDebugOutput ([&]
    {
        run.start (false);

        // Waits until the copy has begun, or the thread has already ended, before asking it to
        // stop.
        while (installerProgress < 1 && run.thread.isThreadRunning())
            juce::Thread::sleep (1);

        run.thread.signalThreadShouldExit();
        ASSERT_TRUE (run.thread.waitForThreadToExit (10000));
    });

    EXPECT_EQ (installerProgress, -1);
    EXPECT_NE (log.find ("byteswritten="), std::string::npos);
    // The target holds only part of the package.
    EXPECT_LT (run.thread.targetFile.getSize(), (juce::int64) x86.size());
}

TEST (ExtractionThread, HandsOverOnlyACompletePackageAndFailsWhenItCannotBeTaken)
{
    auto x86 = makePackage (5000, 4), x64 = makePackage (9000, 5);
    auto payload = zlibCompress (layOutPayload (x86, x64, SlotFill::zeros), 6);

    // Called once, with the whole package already closed on disk.
    ThreadRun complete (payload);
    int calls = 0;
    juce::int64 sizeWhenCalled = -1;
    complete.thread.onPackageComplete = [&]
    {
        ++calls;
        // Recording the size inside the callback shows the whole package was on disk at hand-over.
        sizeWhenCalled = complete.thread.targetFile.getSize();
        return true;
    };
    complete.start (false);
    ASSERT_TRUE (complete.thread.waitForThreadToExit (10000));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (sizeWhenCalled, (juce::int64) x86.size());
    EXPECT_EQ (installerProgress, 100);

    // A package that cannot be taken over is no package.
    ThreadRun refused (payload);
    // Refusing the hand-over turns an otherwise good extraction into a failure.
    refused.thread.onPackageComplete = [] { return false; };
    refused.start (true);
    ASSERT_TRUE (refused.thread.waitForThreadToExit (10000));
    EXPECT_EQ (installerProgress, -1);

    // A failed extraction never gets that far.
    ThreadRun damaged (payload.substr (0, payload.size() / 2));
    damaged.thread.onPackageComplete = [&] { ++calls; return true; };
    captureDebugOutput ([&]
    {
        damaged.start (true);
        damaged.thread.waitForThreadToExit (10000);
    });
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (installerProgress, -1);
}
