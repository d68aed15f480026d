#pragma once

#include "PackageExtraction.h"

#include <juce_core/juce_core.h>

#include <functional>

/** The worker that writes the package matching the running Windows into the setup
    workspace.

    Set targetFile and is64Bit, then start it once. installerProgress gives a percentage
    after every block, then 100 when the package file is complete and closed, or -1 after
    any failure or stop request; onPackageComplete hears of the package before that 100,
    and failure says why a run gave none.
*/
class WriteOSAppropriateInstallerThread  : public juce::Thread
{
public:
    WriteOSAppropriateInstallerThread();

    /** Stops and waits for a thread that is still running, so that run() never outlives
        the members it reads.
    */
    ~WriteOSAppropriateInstallerThread() override;

    void run() override;

    //==============================================================================
    /** The package file to write: the setup workspace joined with the flavour's file name. */
    juce::File targetFile;

    /** Which package to extract: true for the 64-bit one. */
    bool is64Bit = false;

    /** Where the payload comes from: the launcher's own resource unless a tool that
        extracts from a payload file points it elsewhere.
    */
    std::function<std::optional<PayloadBytes>()> locatePayload = findInstallerPayload;

    /** Where the payload's index comes from, if it has one. */
    std::function<std::optional<PayloadBytes>()> locateIndex = findInstallerIndex;

    /** How many workers may inflate the payload: the logical processors, unless a test or
        a benchmark says otherwise.
    */
    int threads = juce::SystemStats::getNumCpus();

    /** Called on this thread as soon as the package is complete and closed, before 100 is
        published, so that the caller can lock it before anything else learns that it is
        there; false fails the run.
    */
    std::function<bool()> onPackageComplete;

    /** Why the run gave no complete package; read it once the thread has stopped. */
    std::atomic<ExtractionFailure> failure { ExtractionFailure::none };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WriteOSAppropriateInstallerThread)
};
