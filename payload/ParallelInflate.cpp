#include "ParallelInflate.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <zlib.h>

namespace
{
    /** Enough workers to keep a few more cores busy than end users have; the memory
        budget is the real limit.
    */
    constexpr int maxWorkers = 32;

    size_t chunkLength (const PayloadIndex::Index& index, size_t i)
    {
        return (size_t) (index.decompressedEnd (i) - index.chunks[i].decompressedOffset);
    }

    //==============================================================================
    /** The chunks between the workers and the one consumer. Chunk i is inflated into
        slot i % window, which the consumer frees once it has taken chunk i, so a worker
        never runs more than window chunks ahead of the consumer.
    */
    class ChunkQueue
    {
    public:
        ChunkQueue (PayloadBytes payloadToUse, const PayloadIndex::Index& indexToUse, size_t window)
            : payload (payloadToUse), index (indexToUse), slots (window)
        {
        }

        void work()
        {
            for (;;)
            {
                std::unique_lock<std::mutex> lock (mutex);
                changed.wait (lock, [this] { return abort || taken == index.chunks.size() || taken < consumed + slots.size(); });

                if (abort || taken == index.chunks.size())
                    return;

                auto i = taken++;
                auto& slot = slots[i % slots.size()];
                lock.unlock();

                auto state = inflateInto (slot.bytes, i);

                lock.lock();
                slot.state = state;
                changed.notify_all();
            }
        }

        InflateOutcome consumeAll (const std::function<bool (const juce::uint8*, size_t)>& consume,
                                   const std::function<bool()>& shouldStop)
        {
            for (size_t i = 0; i < index.chunks.size(); ++i)
            {
                auto& slot = slots[i % slots.size()];
                std::unique_lock<std::mutex> lock (mutex);

                // Waits in short steps: the stop request comes from a flag, not a notification.
                while (slot.state == Slot::waiting)
                {
                    if (shouldStop())
                        return InflateOutcome::stopped;

                    changed.wait_for (lock, std::chrono::milliseconds (20));
                }

                if (slot.state != Slot::inflated)
                    return slot.state == Slot::noMemory ? InflateOutcome::outOfMemory : InflateOutcome::damaged;

                lock.unlock();

                if (shouldStop())
                    return InflateOutcome::stopped;

                if (! consume (slot.bytes.data(), slot.bytes.size()))
                    return InflateOutcome::consumerFailed;

                lock.lock();
                slot.state = Slot::waiting;
                ++consumed;
                changed.notify_all();
            }

            return InflateOutcome::complete;
        }

        void stop()
        {
            std::lock_guard<std::mutex> lock (mutex);
            abort = true;
            changed.notify_all();
        }

    private:
        struct Slot
        {
            enum State { waiting, inflated, damaged, noMemory } state = waiting;
            std::vector<juce::uint8> bytes;
        };

        Slot::State inflateInto (std::vector<juce::uint8>& bytes, size_t i)
        {
            try
            {
                bytes.resize (chunkLength (index, i));
            }
            catch (const std::bad_alloc&)
            {
                return Slot::noMemory;
            }

            return inflateChunk (payload, index, i, bytes.data(), abort) ? Slot::inflated : Slot::damaged;
        }

        PayloadBytes payload;
        const PayloadIndex::Index& index;
        std::vector<Slot> slots;
        std::mutex mutex;
        std::condition_variable changed;
        size_t taken = 0, consumed = 0;
        std::atomic<bool> abort { false };
    };
}

//==============================================================================
ParallelPlan planParallelInflate (const PayloadIndex::Index& index, int processors, size_t memoryBudget)
{
    juce::uint64 largest = 0, largestCompressed = 0;

    for (size_t i = 0; i < index.chunks.size(); ++i)
    {
        largest = juce::jmax (largest, index.decompressedEnd (i) - index.chunks[i].decompressedOffset);
        largestCompressed = juce::jmax (largestCompressed, index.compressedEnd (i) - index.chunks[i].compressedOffset);
    }

    // zlib takes at most 4 GiB of input per call; no chunk we write comes near it.
    const auto fits = largest == 0 || largestCompressed > 0xffffffffu ? (juce::uint64) 0 : (juce::uint64) memoryBudget / largest;
    const auto workers = (size_t) juce::jlimit (0, maxWorkers, processors);

    // Each worker wants a chunk of its own and one that waits for the writer.
    if (workers < 2 || index.chunks.size() < 2 || fits < 2)
        return {};

    const auto window = (size_t) juce::jmin (fits, (juce::uint64) (2 * workers), (juce::uint64) index.chunks.size());
    return { (int) juce::jmin (workers, window), window };
}

namespace
{
    /** A chunk's compressed bytes, handed to zlib in place when the payload is in memory and
        otherwise read in pieces, so that each worker holds one piece and not its chunk.
    */
    struct ChunkInput
    {
        static constexpr size_t pieceSize = 256 * 1024;

        bool feed (z_stream& z)
        {
            auto n = (size_t) juce::jmin (end - next, payload.data != nullptr ? (juce::uint64) 0xffffffffu : (juce::uint64) pieceSize);

            if (payload.data != nullptr)
            {
                z.next_in = const_cast<Bytef*> (static_cast<const Bytef*> (payload.data) + next);
            }
            else
            {
                piece.resize (pieceSize);

                if (! readPayload (payload, next, piece.data(), n))
                    return false;

                z.next_in = piece.data();
            }

            z.avail_in = (uInt) n;
            next += n;
            return true;
        }

        bool exhausted() const noexcept     { return next == end; }

        PayloadBytes payload;
        juce::uint64 next, end;
        std::vector<Bytef> piece;
    };
}

bool inflateChunk (PayloadBytes payload, const PayloadIndex::Index& index, size_t chunk,
                   juce::uint8* destination, const std::atomic<bool>& abort)
{
    z_stream z {};

    if (inflateInit2 (&z, -MAX_WBITS) != Z_OK)
        return false;

    const auto length = chunkLength (index, chunk);
    const bool last = chunk + 1 == index.chunks.size();
    ChunkInput input { payload, index.chunks[chunk].compressedOffset, index.compressedEnd (chunk), {} };

    z.next_out = destination;
    z.avail_out = (uInt) length;

    // Z_BLOCK stops at every block boundary, where data_type says whether the inflater is
    // between blocks (128) and how many bits of the last byte are left over (the low bits).
    bool ended = false, readFailed = false;

    while (! abort)
    {
        if (z.avail_in == 0 && ! input.exhausted() && ! input.feed (z))
        {
            readFailed = true;
            break;
        }

        auto result = inflate (&z, Z_BLOCK);
        ended = result == Z_STREAM_END;
        const bool allTaken = z.avail_in == 0 && input.exhausted();

        // The last chunk goes on to the stream's end, which may lie in bits already taken.
        if (result != Z_OK || (! last && allTaken && (z.data_type & 128) != 0))
            break;
    }

    const bool betweenBlocks = (z.data_type & 128) != 0 && (z.data_type & 7) == 0;
    const bool whole = ! abort && ! readFailed && z.avail_in == 0 && input.exhausted() && z.avail_out == 0
                    && (last ? ended : ! ended && betweenBlocks);
    inflateEnd (&z);

    return whole && adler32 (adler32 (0, nullptr, 0), destination, (uInt) length) == index.chunks[chunk].adler;
}

InflateOutcome inflateInOrder (PayloadBytes payload, const PayloadIndex::Index& index, const ParallelPlan& plan,
                               const std::function<bool (const juce::uint8*, size_t)>& consume,
                               const std::function<bool()>& shouldStop)
{
    ChunkQueue queue (payload, index, juce::jmax ((size_t) 1, plan.window));
    std::vector<std::thread> workers;

    // A worker that the system will not start is one fewer; with none, nothing would inflate.
    try
    {
        for (int i = 0; i < juce::jmax (1, plan.workers); ++i)
            workers.emplace_back ([&queue] { queue.work(); });
    }
    catch (const std::system_error&) {}

    auto outcome = workers.empty() ? InflateOutcome::outOfMemory : queue.consumeAll (consume, shouldStop);
    queue.stop();

    for (auto& worker : workers)
        worker.join();

    return outcome;
}
