#include "PayloadCompressor.h"

#include <deque>
#include <functional>
#include <future>
#include <zlib.h>

namespace
{
    /** Runs deflate over all of stream's input with this flush and hands each piece of
        output to emit.
    */
    bool deflateAll (z_stream& stream, int flush, const std::function<bool (const Bytef*, size_t)>& emit)
    {
        Bytef output[1 << 16];

        for (;;)
        {
            stream.next_out = output;
            stream.avail_out = sizeof (output);

            auto result = deflate (&stream, flush);

            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return false;

            auto produced = sizeof (output) - stream.avail_out;

            if (produced > 0 && ! emit (output, produced))
                return false;

            if (result == Z_STREAM_END || (flush != Z_FINISH && stream.avail_in == 0 && stream.avail_out != 0))
                return true;
        }
    }

    //==============================================================================
    /** One zlib stream on one thread: exactly what zlib writes for the level. */
    class ZlibWriter final : public PayloadCompressor
    {
    public:
        ZlibWriter (PayloadSink& sinkToUse, int level)
            : sink (sinkToUse)
        {
            ok = deflateInit (&stream, level) == Z_OK;
        }

        ~ZlibWriter() override
        {
            deflateEnd (&stream);
        }

        bool write (const void* data, size_t size) override
        {
            consumed += size;
            return compress (data, size, Z_NO_FLUSH);
        }

        bool finish() override   { return compress (nullptr, 0, Z_FINISH); }

        // zlib's own count, total_in, is 32 bits wide on Windows.
        PayloadIndex::Index index() const override
        {
            return { (juce::uint64) sink.bytesWritten(), consumed, { { 2, 0, (juce::uint32) stream.adler } } };
        }

    private:
        bool compress (const void* data, size_t size, int flush)
        {
            stream.next_in = static_cast<Bytef*> (const_cast<void*> (data));
            stream.avail_in = (uInt) size;

            ok = ok && deflateAll (stream, flush, [this] (const Bytef* out, size_t n) { return sink.write (out, n); });
            return ok;
        }

        PayloadSink& sink;
        z_stream stream {};
        juce::uint64 consumed = 0;
        bool ok = false;
    };

    //==============================================================================
    /** A piece of the payload that one worker turns into raw deflate data. */
    struct Chunk
    {
        std::vector<Bytef> input, output;
        bool last = false;
        uLong adler = 0;
        std::future<bool> compressed;
    };

    /** Raw deflate of the chunk with nothing before it, so that it inflates on its own: a
        dictionary would save a few bytes per chunk but tie each chunk to the one before.
        Every chunk but the last ends on a byte boundary (a sync flush), so the pieces join
        into one deflate stream.
    */
    bool compressChunk (Chunk& chunk, int level)
    {
        chunk.adler = adler32 (adler32 (0, nullptr, 0), chunk.input.data(), (uInt) chunk.input.size());

        z_stream stream {};

        if (deflateInit2 (&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;

        stream.next_in = chunk.input.data();
        stream.avail_in = (uInt) chunk.input.size();

        bool ok = deflateAll (stream, chunk.last ? Z_FINISH : Z_SYNC_FLUSH, [&chunk] (const Bytef* out, size_t n)
        {
            chunk.output.insert (chunk.output.end(), out, out + n);
            return true;
        });

        deflateEnd (&stream);
        return ok;
    }

    /** One zlib stream, compressed a chunk at a time by a pool of workers. At most two
        chunks per worker are in flight, so memory stays a few megabytes whatever the size
        of the packages.
    */
    class ParallelZlibWriter final : public PayloadCompressor
    {
    public:
        ParallelZlibWriter (PayloadSink& sinkToUse, int levelToUse, int threads, int chunkSizeToUse)
            : sink (sinkToUse), level (levelToUse), chunkSize ((size_t) juce::jmax (1, chunkSizeToUse)),
              maxInFlight ((size_t) threads * 2), pool (threads)
        {
            auto header = zlibHeaderFor (level);
            ok = sink.write (header.data(), header.size());
            pending.reserve (chunkSize);
        }

        ~ParallelZlibWriter() override
        {
            // The workers hold pointers into these chunks.
            for (auto& chunk : inFlight)
                chunk->compressed.wait();
        }

        bool write (const void* data, size_t size) override
        {
            auto bytes = static_cast<const Bytef*> (data);

            while (ok && size > 0)
            {
                auto n = juce::jmin (size, chunkSize - pending.size());
                pending.insert (pending.end(), bytes, bytes + n);
                bytes += n;
                size -= n;

                if (pending.size() == chunkSize)
                    ok = submit (false);
            }

            return ok;
        }

        bool finish() override
        {
            ok = ok && submit (true);

            while (ok && ! inFlight.empty())
                ok = writeOldest();

            juce::uint8 trailer[4];

            for (int i = 0; i < 4; ++i)
                trailer[i] = (juce::uint8) (adler >> (24 - 8 * i));

            return ok && sink.write (trailer, sizeof (trailer));
        }

        PayloadIndex::Index index() const override
        {
            return { (juce::uint64) sink.bytesWritten(), decompressed, chunks };
        }

    private:
        bool submit (bool last)
        {
            auto chunk = std::make_unique<Chunk>();
            chunk->input.swap (pending);
            chunk->last = last;
            pending.reserve (chunkSize);

            auto promise = std::make_shared<std::promise<bool>>();
            chunk->compressed = promise->get_future();
            pool.addJob ([c = chunk.get(), promise, l = level] { promise->set_value (compressChunk (*c, l)); });
            inFlight.push_back (std::move (chunk));

            bool written = true;

            while (written && inFlight.size() >= maxInFlight)
                written = writeOldest();

            return written;
        }

        bool writeOldest()
        {
            auto chunk = std::move (inFlight.front());
            inFlight.pop_front();

            if (! chunk->compressed.get())
                return false;

            adler = adler32_combine (adler, chunk->adler, (z_off_t) chunk->input.size());
            // An empty last chunk is only the final empty block: it belongs to the one before.
            if (! chunk->input.empty())
                chunks.push_back ({ (juce::uint64) sink.bytesWritten(), decompressed, (juce::uint32) chunk->adler });

            decompressed += chunk->input.size();
            return sink.write (chunk->output.data(), chunk->output.size());
        }

        PayloadSink& sink;
        const int level;
        const size_t chunkSize, maxInFlight;
        std::vector<Bytef> pending;
        uLong adler = adler32 (0, nullptr, 0);
        juce::uint64 decompressed = 0;
        std::vector<PayloadIndex::Chunk> chunks;
        bool ok = false;
        juce::ThreadPool pool;
        std::deque<std::unique_ptr<Chunk>> inFlight;
    };
}

std::array<juce::uint8, 2> zlibHeaderFor (int compressionLevel) noexcept
{
    // As deflate.c puts the level into FLEVEL, for a 32 KiB window and no dictionary.
    const int levelFlags = compressionLevel < 2 ? 0 : compressionLevel < 6 ? 1 : compressionLevel == 6 ? 2 : 3;
    int header = (0x78 << 8) | (levelFlags << 6);
    header += 31 - header % 31;
    return { (juce::uint8) (header >> 8), (juce::uint8) header };
}

std::unique_ptr<PayloadCompressor> PayloadCompressor::create (PayloadSink& sink, int level, int threads, int chunkSize)
{
    if (threads > 1)
        return std::make_unique<ParallelZlibWriter> (sink, level, threads, chunkSize);

    return std::make_unique<ZlibWriter> (sink, level);
}
