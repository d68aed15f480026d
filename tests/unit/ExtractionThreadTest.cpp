/*
 * Runs WriteOSAppropriateInstallerThread on built payloads and judges it by the shared
 * installerProgress it leaves: 100 after a complete extraction, -1 after a damaged or missing
 * payload or a stop request. ThreadRun gives each run its own temporary directory and hands the
 * thread its payload through locatePayload.
 */
#include "InstallerProgress.h"
#include "PayloadTestData.h"
#include "WriteOSAppropriateInstallerThread.h"

#include <gtest/gtest.h>

using namespace testdata;

namespace
{
    struct ThreadRun
    {
        explicit ThreadRun (const std::string& payloadToUse)
            : payload (payloadToUse)
        {
            directory = juce::File::createTempFile ("thread");
            directory.createDirectory();
            // The lambda captures this, so the ThreadRun must stay where it is while the thread
            // may still call it.
            thread.locatePayload = [this] { return std::optional<PayloadBytes> (bytesOf (payload)); };
        }

        ~ThreadRun()   { directory.deleteRecursively(); }

        void start (bool is64Bit)
        {
            thread.is64Bit = is64Bit;
            thread.targetFile = directory.getChildFile (is64Bit ? "Jor5_x64.msi" : "Jor5_x86.msi");
            // Resetting to 0 keeps a value left by an earlier test from passing the checks or
            // ending a wait on progress early.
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
    // Two packages of different sizes, so comparing the target with x64 shows which one was
    // written.
    ThreadRun run (zlibCompress (layOutPayload (x86, x64, SlotFill::pattern), 6));

    EXPECT_EQ (run.thread.getThreadName(), "WriteInstallerThread");

    run.start (true);
    ASSERT_TRUE (run.thread.waitForThreadToExit (10000));
    EXPECT_EQ (installerProgress, 100);
    EXPECT_TRUE (readFile (run.thread.targetFile) == x64);
}

TEST (ExtractionThread, LeavesMinusOneAfterAFailure)
{
    ThreadRun damaged ("this is not a zlib stream");
    captureDebugOutput ([&]
    {
        damaged.start (false);
        damaged.thread.waitForThreadToExit (10000);
    });
    EXPECT_EQ (installerProgress, -1);

    ThreadRun nothing ({});
    // With no payload at all, the thread must fail without creating its target file.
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
    ThreadRun run (zlibCompress (layOutPayload (x86, {}, SlotFill::zeros), 0));

    auto log = captureDebugOutput ([&]
    {
        run.start (false);

        // Waiting for the first progress step, or for the thread to end, makes the stop request
        // arrive once the copy is under way.
        while (installerProgress < 1 && run.thread.isThreadRunning())
            juce::Thread::sleep (1);

        run.thread.signalThreadShouldExit();
        ASSERT_TRUE (run.thread.waitForThreadToExit (10000));
    });

    EXPECT_EQ (installerProgress, -1);
    // Even after a stop, the log must report the bytes written, and the target must fall short of
    // the whole package.
    EXPECT_NE (log.find ("byteswritten="), std::string::npos);
    EXPECT_LT (run.thread.targetFile.getSize(), (juce::int64) x86.size());
}
