#pragma once

#include "PayloadIndex.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Called while a payload is written, with the package bytes packed so far and in all.
    Returning false stops the writing.
*/
using PackingProgress = std::function<bool (juce::int64 done, juce::int64 total)>;

/** How writePayload compresses. */
struct PackingOptions
{
    /** The most bytes a Windows resource can hold: its size is a 32-bit field. */
    static constexpr juce::int64 maxResourceSize = 0xffffffffLL;

    int compressionLevel = 6;               // 0 to 9
    int threads = 1;                        // 1: one plain zlib stream, as zlib itself writes it
    int chunkSize = 1 << 20;                // uncompressed bytes per worker job, when threads > 1
    juce::int64 maxPayloadSize = maxResourceSize;
};

/** Packs the two packages into one payload stream on destination: the header block, the
    interleaved slots with zeros as slot fill, all as one zlib stream at the given level.
    Each package stream must know its total length.

    With more than one thread the stream is compressed in chunks side by side; it is still
    a single zlib stream that any inflater reads, a few hundred bytes per chunk larger, and
    its chunks inflate on their own.

    Fails with a message when a package cannot be read to its length, when writing fails,
    when the payload grows past options.maxPayloadSize, or when the progress callback asks
    to stop. On success, index (when given) says where the payload's chunks lie.
*/
juce::Result writePayload (juce::InputStream& x86Package,
                           juce::InputStream& x64Package,
                           juce::OutputStream& destination,
                           const PackingOptions& options,
                           const PackingProgress& progress = {},
                           PayloadIndex::Index* index = nullptr);

/** The same with one thread at the given level. */
inline juce::Result writePayload (juce::InputStream& x86Package,
                                  juce::InputStream& x64Package,
                                  juce::OutputStream& destination,
                                  int compressionLevel,
                                  const PackingProgress& progress = {})
{
    PackingOptions options;
    options.compressionLevel = compressionLevel;
    return writePayload (x86Package, x64Package, destination, options, progress);
}

