#pragma once

#include "PayloadIndex.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** The compressed bytes' way to the destination: counts them, and stops at a size limit
    rather than after writing gigabytes that nobody can use.
*/
class PayloadSink
{
public:
    PayloadSink (juce::OutputStream& destinationToUse, juce::int64 limitToUse)
        : destination (destinationToUse), limit (limitToUse)
    {
    }

    /** Writes the bytes, or fails (and sets tooLarge) when they would pass the limit. */
    bool write (const void* data, size_t size)
    {
        written += (juce::int64) size;
        tooLarge = tooLarge || written > limit;
        return ! tooLarge && destination.write (data, size);
    }

    juce::int64 bytesWritten() const noexcept   { return written; }

    bool tooLarge = false;

private:
    juce::OutputStream& destination;
    juce::int64 limit, written = 0;
};

//==============================================================================
/** Takes the decompressed payload in order and writes one zlib stream of it to a sink. */
class PayloadCompressor
{
public:
    virtual ~PayloadCompressor() = default;

    /** Compresses the next bytes; false once anything has failed. */
    virtual bool write (const void* data, size_t size) = 0;

    /** Ends the stream with its checksum; false if anything failed on the way. */
    virtual bool finish() = 0;

    /** Where the chunks lie, once finish() has succeeded: one chunk for the whole stream
        from a single thread, which only a sequential reader can take apart.
    */
    virtual PayloadIndex::Index index() const = 0;

    /** With one thread, exactly the stream that zlib writes for the level. With more, the
        stream is cut into chunkSize pieces that are compressed side by side, each on its
        own so that a reader can inflate them side by side too, and joined.
    */
    static std::unique_ptr<PayloadCompressor> create (PayloadSink& sink, int level, int threads, int chunkSize);
};

/** The zlib header (RFC 1950) that zlib itself writes for a 32 KiB window at this level. */
std::array<juce::uint8, 2> zlibHeaderFor (int compressionLevel) noexcept;
