#pragma once

#include <juce_core/juce_core.h>

/** Keeps the package exactly as it was written and verified, from its creation until the
    installer is done with it: pinned against renaming and deletion while the extraction
    writes it, then locked against any writer as well, with others still free to read it.

    A launcher that runs elevated writes its package where the same user's unelevated
    processes may reach it; without the lock they could swap the package between its check
    and the installer's first read, and without the pin in the moment between the
    extraction's closing the file and the lock's taking it.
*/
class PackageLock
{
public:
    PackageLock() = default;
    ~PackageLock();

    /** Creates the empty package file and pins it until lock() or release(): while it is
        written, it can be opened for writing (by the extraction) but not renamed, replaced
        or deleted, so its name keeps naming this very file. False, with the failing call
        logged, when the file cannot be created, which includes one that is already there.
    */
    bool createAndPin (const juce::File& package);

    /** Takes the lock on the pinned, now complete file, logging the failing call; false
        when the file cannot be locked, which means somebody else has it open for writing.
    */
    bool lock (const juce::File& package);

    /** Lets go of the file, so that it can be deleted. */
    void release();

private:
    void* pinHandle = nullptr;
    void* lockHandle = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackageLock)
};
