#pragma once

#include "CompoundDirectory.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

/** A read-only view of a compound file, the container a Windows Installer package is
    stored in: a small file system of storages and streams inside one file, in sectors of
    512 or 4096 bytes chained by an allocation table, with small streams in a mini stream
    of 64-byte sectors chained by a table of their own.

    Only what is asked for is read: the header, the directory, and the sectors of the
    streams that are opened. Every sector number, chain and size is checked against the
    file's length, so hostile bytes end in a failed result, never in a read outside the
    file, a loop, or work or memory beyond what the file's size accounts for.
*/
class CompoundFile
{
public:
    /** Reads the header and the directory from a source that can seek and knows its
        length, and that must outlive this object. On failure the message completes a
        sentence that begins with the file's name ("is not a Windows Installer package
        (...)", "is damaged: ...").
    */
    juce::Result open (juce::InputStream& source);

    /** The directory entry of the stream of that name directly in the root storage, or -1. */
    int findStream (const std::u16string& name) const;

    /** Reads a whole stream found by findStream. Fails, as open does, when its sectors do
        not add up to its size or its size is beyond maxStreamSize.
    */
    juce::Result readStream (int entry, juce::MemoryBlock& contents);

    /** Larger streams are refused: far more than any package's tables hold, and little
        enough for a 32-bit process to allocate.
    */
    static constexpr juce::uint64 maxStreamSize = 256 * 1024 * 1024;

private:
    struct Chain
    {
        std::vector<juce::uint32> sectors;
        bool mini = false;
    };

    juce::Result readAt (juce::uint64 offset, void* buffer, size_t size);
    juce::Result readFatSectorList (const juce::uint8* header);
    juce::Result nextSector (juce::uint32 sector, bool mini, juce::uint32& next);
    juce::Result followChain (juce::uint32 first, bool mini, juce::uint64 maxSectors, juce::uint64 wantedSectors, Chain& chain);
    juce::Result readChain (const Chain& chain, juce::uint64 size, juce::MemoryBlock& contents);
    juce::Result loadMiniStream();

    juce::InputStream* source = nullptr;
    juce::uint64 fileSize = 0, sectorCount = 0;
    juce::uint32 sectorShift = 9, miniCutoff = 4096, firstMiniFatSector = 0, miniFatSectorCount = 0;
    int majorVersion = 3;

    std::vector<juce::uint32> fatSectors;                  // where each sector of the allocation table lies
    std::map<size_t, std::vector<juce::uint32>> fatCache;  // those sectors, loaded as chains need them
    CompoundDirectory directory;

    bool miniStreamLoaded = false;
    std::vector<juce::uint32> miniFat;
    Chain miniStream;                                      // the root entry's sectors, which hold the mini stream
    juce::uint64 miniStreamSize = 0;
};
