#pragma once

#include "InstallerResource.h"
#include "PayloadFormat.h"

/** The decompressed payload as a forward-only stream, read in place from its bytes.

    Alongside the data it keeps the count and the Adler-32 of every byte it has delivered, so
    that a reader who has gone to the end can tell whether the stream really was the one the
    packer wrote: the decompressor reports a bad checksum just as it reports a normal end.
*/
class PayloadStream
{
public:
    explicit PayloadStream (PayloadBytes payload);

    /** Reads up to numBytes; fewer only once the data has ended or turned out damaged. */
    int read (void* destination, int numBytes);

    /** Reads and drops up to numBytes, returning how many there were. */
    int skip (int numBytes);

    /** Bytes delivered so far. */
    juce::int64 getPosition() const noexcept        { return position; }

    /** True when everything delivered so far adds up to a well-formed payload with these
        sizes, ending in the trailer that the payload's last four bytes hold.
    */
    bool deliveredWholePayload (const PayloadFormat::Header& header) const noexcept;

private:
    PayloadBytes bytes;
    juce::MemoryInputStream memory;
    juce::GZIPDecompressorInputStream decompressor;
    juce::int64 position = 0;
    juce::uint32 adler;
    char scratch[PayloadFormat::blockSize];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PayloadStream)
};

//==============================================================================
/** What `jorpack list` reports about a payload. */
struct PayloadSummary
{
    bool hasHeader = false;             // at least a whole header block decompressed
    PayloadFormat::Header header;
    juce::int64 decompressedLength = 0; // bytes that actually came out of the stream
    bool checksumMatches = false;       // whole payload of the right length and trailer
};

/** Decompresses the whole payload once and reports what it holds. */
PayloadSummary inspectPayload (PayloadBytes payload);
