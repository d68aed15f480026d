/*
 * Splits an inflated payload into its two packages and drives indexed, parallel inflation for
 * extraction and for inspection. PayloadSlots takes the decompressed bytes in order: it gathers
 * the header, then sends blockSize slots alternately to the 32-bit and the 64-bit package, passing
 * a sink only the bytes within each package's size. extractIndexed writes one package to a stream,
 * while inspectIndexedPayload summarises the whole payload. inspectPayload takes the indexed path
 * when an index is present, readable and yields workers, and otherwise calls the overload that
 * takes the payload alone.
 */
#include "IndexedExtraction.h"
#include "DebugOutput.h"

using PayloadFormat::blockSize;
using PayloadFormat::headerSize;

bool PayloadSlots::add (const juce::uint8* data, size_t size)
{
    while (size > 0)
    {
        size_t n;

        // Header bytes may arrive split across calls; they gather in headerBlock until all
        // headerSize bytes are in.
        if (position < headerSize)
        {
            n = juce::jmin (size, (size_t) (headerSize - position));
            std::memcpy (headerBlock + position, data, n);

            // Once the header is complete it is parsed, and an invalid header stops the feed.
            if (position + (juce::int64) n == headerSize && ! takeHeader())
                return false;
        }
        else
        {
            // After the header, slots alternate between the packages: slot 0 holds the 32-bit
            // package's first block, slot 1 the 64-bit package's first block, and slot 2 the
            // 32-bit package's second block.
            const auto slot = (position - headerSize) / blockSize, offsetInSlot = (position - headerSize) % blockSize;
            const bool is64Bit = slot % 2 == 1;
            // Never crosses a slot boundary, so each pass of the loop feeds one package.
            n = juce::jmin (size, (size_t) (blockSize - offsetInSlot));

            // start is the offset within the package. For a package of two and a half blocks, its
            // third slot passes half a block and drops the padding; a slot wholly past the end
            // passes nothing.
            const auto start = (slot / 2) * blockSize + offsetInSlot;
            const auto inPackage = juce::jlimit ((juce::int64) 0, (juce::int64) n, header.sizeOf (is64Bit) - start);

            if (inPackage > 0 && ! sink (is64Bit, reinterpret_cast<const char*> (data), (int) inPackage))
                return false;
        }

        position += (juce::int64) n;
        data += n;
        size -= n;
    }

    return true;
}

// Keeps the header even when it is invalid, so the summary can still show it; a negative
// decompressed length marks it invalid.
bool PayloadSlots::takeHeader()
{
    header = PayloadFormat::readHeader (headerBlock);
    hasHeader = true;
    headerInvalid = PayloadFormat::decompressedLength (header) < 0;
    return ! headerInvalid;
}

//==============================================================================
namespace
{
    /** An index that describes another length than the header's is no index of this payload. */
    bool matchesHeader (const PayloadSlots& slots, const PayloadIndex::Index& index)
    {
        // Until the header is complete there is nothing to compare, so that case counts as a
        // match.
        return ! slots.hasHeader || (juce::uint64) PayloadFormat::decompressedLength (slots.header) == index.decompressedLength;
    }
}

ExtractionFailure extractIndexed (PayloadBytes payload, const PayloadIndex::Index& index, const ParallelPlan& plan,
                                  bool is64Bit, juce::OutputStream& file, const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress, juce::int64& expectedSize)
{
    juce::int64 written = 0;
    bool writeFailed = false;

    PayloadSlots slots ([&] (bool ofPackage, const char* data, int size)
    {
        // The other package's bytes are still decoded, because slots alternate, but they are not
        // written.
        if (ofPackage != is64Bit)
            return true;

        writeFailed = ! file.write (data, (size_t) size);
        written += size;
        // Percentage of this package written: 512 of 2048 bytes gives 25.
        progress = (int) (written * 100 / slots.header.sizeOf (is64Bit));
        return ! writeFailed;
    });

    auto outcome = inflateInOrder (payload, index, plan, [&] (const juce::uint8* data, size_t size)
    {
        // Checking after every chunk stops inflation as soon as the header shows a length the
        // index does not describe.
        return slots.add (data, size) && matchesHeader (slots, index);
    }, shouldStop);

    // Set before any return, so the caller has the size the header promised even on failure.
    expectedSize = slots.header.sizeOf (is64Bit);

    // The order matters: a failed write also fails the consumer, so checking it before the
    // mismatch keeps it from being reported as an invalid payload.
    if (outcome == InflateOutcome::stopped)
    {
        outputDebugPrintf (L"WriteOSAppropriateInstaller: stopped during extraction");
        return ExtractionFailure::stopped;
    }

    if (outcome == InflateOutcome::outOfMemory)
    {
        outputDebugPrintf (L"WriteOSAppropriateInstaller: not enough memory to inflate the payload");
        return ExtractionFailure::other;
    }

    if (writeFailed)
    {
        outputDebugPrintf (L"WriteOSAppropriateInstaller: error writing to file!");
        return ExtractionFailure::writeFailed;
    }

    // written must equal the header's size, so a payload that ends before the package's last byte
    // fails here even if inflation completed.
    if (outcome != InflateOutcome::complete || slots.headerInvalid || ! matchesHeader (slots, index) || written != expectedSize)
    {
        outputDebugPrintf (L"WriteOSAppropriateInstaller: payload does not match its index");
        return ExtractionFailure::payloadInvalid;
    }

    return ExtractionFailure::none;
}

PayloadSummary inspectIndexedPayload (PayloadBytes payload, const PayloadIndex::Index& index, const ParallelPlan& plan,
                                      const std::function<bool (double)>& keepGoing, const PackageBytesSink& packages)
{
    PayloadSummary summary;
    // Without a sink, the bytes are only split and checked.
    PayloadSlots slots (packages ? packages : [] (bool, const char*, int) { return true; });
    size_t chunksDone = 0;

    auto outcome = inflateInOrder (payload, index, plan, [&] (const juce::uint8* data, size_t size)
    {
        ++chunksDone;
        return slots.add (data, size) && matchesHeader (slots, index);
    }, [&] { return keepGoing && ! keepGoing ((double) chunksDone / (double) index.chunks.size()); });

    summary.hasHeader = slots.hasHeader;
    summary.header = slots.header;
    summary.decompressedLength = slots.position;
    // A consumer failure with a valid, matching header can only come from the sink, such as a copy
    // that could not be written, so it is reported as a stop.
    summary.stopped = outcome == InflateOutcome::stopped
                   || (outcome == InflateOutcome::consumerFailed && ! slots.headerInvalid && matchesHeader (slots, index));
    summary.checksumMatches = outcome == InflateOutcome::complete && ! slots.headerInvalid && matchesHeader (slots, index);

    // The problem names the first cause that applies: a stop, lack of memory, an invalid header,
    // and otherwise a mismatch at the byte count reached.
    if (! summary.checksumMatches)
        summary.problem = summary.stopped ? juce::String ("interrupted")
                        : outcome == InflateOutcome::outOfMemory ? juce::String ("there is not enough memory to decompress it")
                        : slots.headerInvalid ? juce::String ("its header gives package sizes that no payload can hold")
                                              : "it does not match its index after " + juce::String (slots.position) + " bytes";
    return summary;
}

PayloadSummary inspectPayload (const PayloadSource& source, const std::function<bool (double)>& keepGoing,
                               const PackageBytesSink& packages)
{
    if (! source.index.has_value())
        return inspectPayload (source.payload, keepGoing, packages);

    PayloadIndex::Index index;

    // A damaged index is reported without inflating anything.
    if (auto why = PayloadIndex::read (*source.index, source.payload, index); why.isNotEmpty())
    {
        PayloadSummary summary;
        summary.problem = "its index is damaged: " + why;
        return summary;
    }

    // A plan without workers falls back to reading the payload without its index.
    auto plan = planParallelInflate (index, source.threads);
    return plan.workers > 0 ? inspectIndexedPayload (source.payload, index, plan, keepGoing, packages)
                            : inspectPayload (source.payload, keepGoing, packages);
}
