#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Called while a payload is written, with the package bytes packed so far and in all.
    Returning false stops the writing.
*/
using PackingProgress = std::function<bool (juce::int64 done, juce::int64 total)>;

/** Packs the two packages into one payload stream on destination: the header block, the
    interleaved slots with zeros as slot fill, all as one zlib stream at the given level
    (0 to 9). Each package stream must know its total length.

    Fails with a message when a package cannot be read to its length, when writing fails,
    or when the progress callback asks to stop.
*/
juce::Result writePayload (juce::InputStream& x86Package,
                           juce::InputStream& x64Package,
                           juce::OutputStream& destination,
                           int compressionLevel,
                           const PackingProgress& progress = {});
