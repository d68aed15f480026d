#pragma once

#include "InstallerResource.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>

/** Why an extraction gave no complete package. */
enum class ExtractionFailure
{
    none,
    payloadInvalid,     // missing, cut short, damaged, or failing its checksum
    writeFailed,        // the package file would not take the bytes (a full disk, say)
    stopped,            // asked to stop before the end
    other
};

/** Writes one package out of a payload: the 32-bit one or, with is64Bit, the 64-bit one.

    The package is appended to targetFile block by block in one forward pass, while the other
    package's slots are decompressed and dropped. After every block the truncated percentage
    written so far goes into progress. shouldStop is asked once per block; a stop ends the
    extraction within one block.

    Returns true only when the whole package is in the file, the file has been closed
    without error, and the payload has been read to its end and its length and checksum
    check out. Every failure is logged, and its kind goes into failure when one is given;
    the partial file is left for the caller to remove.
*/
bool writeOSAppropriateInstaller (PayloadBytes payload,
                                  bool is64Bit,
                                  const juce::File& targetFile,
                                  const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress,
                                  ExtractionFailure* failure = nullptr);

/** A payload with what helps to read it faster: its index, when the launcher carries one,
    and how many logical processors may inflate it.
*/
struct PayloadSource
{
    PayloadBytes payload;
    std::optional<PayloadBytes> index;
    int threads = 1;
};

/** The same, from a payload that may come with an index. With one, its chunks are
    inflated side by side on up to source.threads workers as far as memory allows, and
    the package's bytes are still written in order by the calling thread, with the same
    progress. A damaged index, or a chunk that does not match it, fails as a damaged
    payload; without an index, or on one processor, the payload is read sequentially.
*/
bool writeOSAppropriateInstaller (const PayloadSource& source,
                                  bool is64Bit,
                                  const juce::File& targetFile,
                                  const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress,
                                  ExtractionFailure* failure = nullptr);

/** The same into a stream that the caller has opened and closes: the package goes where the
    stream is, and the caller checks that the stream kept every byte.
*/
bool writeOSAppropriateInstaller (const PayloadSource& source,
                                  bool is64Bit,
                                  juce::OutputStream& out,
                                  const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress,
                                  ExtractionFailure* failure = nullptr);
