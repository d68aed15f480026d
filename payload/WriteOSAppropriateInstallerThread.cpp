/*
 * Runs one extraction on its own thread. It finds the payload and optional index, writes the
 * chosen package to targetFile, and stops early on a stop request. It then publishes the outcome
 * to failure and the final progress value.
 */
#include "WriteOSAppropriateInstallerThread.h"
#include "InstallerProgress.h"
#include "PackageExtraction.h"

WriteOSAppropriateInstallerThread::WriteOSAppropriateInstallerThread()
    : juce::Thread ("WriteInstallerThread")
{
}

WriteOSAppropriateInstallerThread::~WriteOSAppropriateInstallerThread()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void WriteOSAppropriateInstallerThread::run()
{
    auto outcome = ExtractionFailure::payloadInvalid;   // no payload to be found

    if (auto payload = locatePayload())
        writeOSAppropriateInstaller (PayloadSource { *payload, locateIndex ? locateIndex() : std::nullopt, threads },
                                     is64Bit, targetFile, [this] { return threadShouldExit(); },
                                     installerProgress, &outcome);

    // A false from onPackageComplete turns a written package into a failure, so -1 is published
    // instead of 100.
    if (outcome == ExtractionFailure::none && onPackageComplete && ! onPackageComplete())
        outcome = ExtractionFailure::other;

    failure = outcome;
    installerProgress = outcome == ExtractionFailure::none ? 100 : -1;
}
