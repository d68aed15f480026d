#pragma once

#include "PackageExtraction.h"
#include "ParallelInflate.h"
#include "PayloadFormat.h"

/** Takes the decompressed payload in order, in pieces of any size, and writes one
    package's bytes out of its slots: the header block first, then only the slots of the
    chosen package, up to its size.
*/
class PackageSlotWriter
{
public:
    PackageSlotWriter (bool is64Bit, juce::OutputStream& destination, std::atomic<int>& progress);

    /** False once the header is unusable or the destination refuses bytes; failure says which. */
    bool add (const juce::uint8* data, size_t size);

    /** True when the header has been read and the whole package written. */
    bool isComplete() const noexcept    { return hasHeader && written == header.sizeOf (is64Bit); }

    PayloadFormat::Header header;
    bool hasHeader = false;
    ExtractionFailure failure = ExtractionFailure::none;

private:
    bool takeHeader();
    bool writeFromSlot (juce::int64 slot, juce::int64 offsetInSlot, const juce::uint8* data, size_t size);

    const bool is64Bit;
    juce::OutputStream& destination;
    std::atomic<int>& progress;
    juce::uint8 headerBlock[PayloadFormat::headerSize];
    juce::int64 position = 0, written = 0;
};

/** Writes the package out of an indexed payload with the plan's workers, checking every
    chunk against the index and the index's length against the header. The package goes
    after what the file holds; expectedSize receives the package's size.
*/
ExtractionFailure extractIndexed (PayloadBytes payload, const PayloadIndex::Index& index, const ParallelPlan& plan,
                                  bool is64Bit, juce::OutputStream& file, const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress, juce::int64& expectedSize);
