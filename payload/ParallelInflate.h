#pragma once

#include "PayloadIndex.h"

#include <functional>

/** How the chunks of an indexed payload are inflated: how many workers, and how many
    chunks may be held at once, decided before any memory is taken.
*/
struct ParallelPlan
{
    int workers = 0;        // 0: inflate sequentially
    size_t window = 0;      // chunks inflated but not yet consumed, at most
};

/** The most memory that the inflated chunks waiting for the writer may take. The launcher
    is a 32-bit process whose address space holds the mapped payload already.
*/
constexpr size_t parallelMemoryBudget = (size_t) 32 << 20;

/** Workers for this index on this many logical processors: none when one core, one chunk,
    or two chunks of the largest size would not fit the memory budget.
*/
ParallelPlan planParallelInflate (const PayloadIndex::Index& index, int processors,
                                  size_t memoryBudget = parallelMemoryBudget);

/** How the inflation of an indexed payload ended. */
enum class InflateOutcome { complete, damaged, stopped, outOfMemory, consumerFailed };

/** Inflates one chunk on its own into exactly its decompressed size and checks it against
    the index: it must use all its bytes, end on a byte-aligned block boundary (the last
    chunk: at the stream's end), and have its Adler-32. abort is looked at between blocks.
*/
bool inflateChunk (PayloadBytes payload, const PayloadIndex::Index& index, size_t chunk,
                   juce::uint8* destination, const std::atomic<bool>& abort);

/** Inflates every chunk with plan.workers threads and hands the chunks' bytes to consume
    strictly in order, on the calling thread. shouldStop is asked at least once per chunk
    and while waiting; a stop, a damaged chunk or a consumer that returns false ends every
    worker before this returns.
*/
InflateOutcome inflateInOrder (PayloadBytes payload, const PayloadIndex::Index& index, const ParallelPlan& plan,
                               const std::function<bool (const juce::uint8*, size_t)>& consume,
                               const std::function<bool()>& shouldStop);
