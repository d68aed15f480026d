#pragma once

#include "InstallerResource.h"
#include "PayloadFormat.h"

#include <functional>
#include <memory>
#include <optional>

/** A zlib header (RFC 1950) for deflate with a window of at most 32 KiB and no preset
    dictionary, and room for the trailer: the only kind the packer writes.
*/
bool hasZlibHeader (PayloadBytes payload) noexcept;

//==============================================================================
/** The decompressed payload as a forward-only stream, read in place from its bytes or in
    pieces through its reader.

    Alongside the data it keeps the count and the Adler-32 of every byte it has delivered, so
    that a reader who has gone to the end can tell whether the stream really was the one the
    packer wrote: the decompressor reports a bad checksum just as it reports a normal end.
*/
class PayloadStream
{
public:
    explicit PayloadStream (PayloadBytes payload);
    ~PayloadStream();

    /** Reads up to numBytes; fewer only once the data has ended or turned out damaged. */
    int read (void* destination, int numBytes);

    /** Reads and drops up to numBytes, returning how many there were. */
    int skip (int numBytes);

    /** Bytes delivered so far. */
    juce::int64 getPosition() const noexcept        { return position; }

    /** How far the decompressor has got through the payload's bytes, from 0 to 1. */
    double getProgress() const noexcept;

    /** True when everything delivered so far adds up to a well-formed payload with these
        sizes, ending in the trailer that the payload's last four bytes hold.
    */
    bool deliveredWholePayload (const PayloadFormat::Header& header) const noexcept;

    /** Why what has been delivered is not such a payload ("its checksum does not match"), or
        an empty string when it is.
    */
    juce::String problem (const PayloadFormat::Header& header) const;

private:
    struct Inflater;

    PayloadBytes bytes;
    std::unique_ptr<Inflater> inflater;
    juce::int64 position = 0;
    juce::uint32 adler;
    std::optional<juce::uint32> trailer;    // none when the payload is no zlib stream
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
    juce::String problem;               // why it does not check out; empty when it does
    bool stopped = false;               // keepGoing said no before the end
};

/** Takes each package's bytes in order while a payload is inspected: which package (true
    for the 64-bit one) and the next piece of it. False stops the reading.
*/
using PackageBytesSink = std::function<bool (bool is64Bit, const char* data, int size)>;

/** Decompresses the whole payload once and reports what it holds. keepGoing, when given, is
    asked after every megabyte with the progress from 0 to 1; false stops the reading. A
    sink, when given, receives both packages on the way, as far as the data goes.
*/
PayloadSummary inspectPayload (PayloadBytes payload, const std::function<bool (double)>& keepGoing = {},
                               const PackageBytesSink& packages = {});
