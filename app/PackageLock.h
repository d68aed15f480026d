#pragma once

#include <juce_core/juce_core.h>

/** Keeps a finished package exactly as it was verified until the installer is done with
    it: an open handle that lets others read the file, but not write, rename or delete it.

    A launcher that runs elevated writes its package where the same user's unelevated
    processes may reach it; without the lock they could swap the package between its check
    and the installer's first read.
*/
class PackageLock
{
public:
    PackageLock() = default;
    ~PackageLock();

    /** Takes the lock, logging the failing call; false when the file cannot be locked,
        which means somebody else has it open for writing.
    */
    bool lock (const juce::File& package);

    /** Lets go of the file, so that it can be deleted. */
    void release();

private:
    void* handle = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackageLock)
};
