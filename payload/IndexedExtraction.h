#pragma once

#include "PackageExtraction.h"
#include "ParallelInflate.h"
#include "PayloadFormat.h"
#include "PayloadStream.h"

/** Takes the decompressed payload in order, in pieces of any size, reads the header block
    and hands each package's bytes, up to its size, to the sink.
*/
class PayloadSlots
{
public:
    explicit PayloadSlots (PackageBytesSink sinkToUse) : sink (std::move (sinkToUse)) {}

    /** False once the header is unusable or the sink has said no. */
    bool add (const juce::uint8* data, size_t size);

    PayloadFormat::Header header;
    bool hasHeader = false, headerInvalid = false;
    juce::int64 position = 0;

private:
    bool takeHeader();

    PackageBytesSink sink;
    juce::uint8 headerBlock[PayloadFormat::headerSize];
};

/** Writes the package out of an indexed payload with the plan's workers, checking every
    chunk against the index and the index's length against the header. The package goes
    after what the file holds; expectedSize receives the package's size.
*/
ExtractionFailure extractIndexed (PayloadBytes payload, const PayloadIndex::Index& index, const ParallelPlan& plan,
                                  bool is64Bit, juce::OutputStream& file, const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress, juce::int64& expectedSize);

/** What inspectPayload reports, read through a valid index with the plan's workers. */
PayloadSummary inspectIndexedPayload (PayloadBytes payload, const PayloadIndex::Index& index, const ParallelPlan& plan,
                                      const std::function<bool (double)>& keepGoing, const PackageBytesSink& packages);

/** inspectPayload for a payload that may come with an index: a damaged one is reported as
    the payload's problem, and a valid one is read with up to source.threads workers.
*/
PayloadSummary inspectPayload (const PayloadSource& source, const std::function<bool (double)>& keepGoing = {},
                               const PackageBytesSink& packages = {});
