#pragma once

#include "InstallerResource.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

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

/** The same into a stream that the caller has opened and closes: the package goes where the
    stream is, and the caller checks that the stream kept every byte.
*/
bool writeOSAppropriateInstaller (PayloadBytes payload,
                                  bool is64Bit,
                                  juce::OutputStream& out,
                                  const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress,
                                  ExtractionFailure* failure = nullptr);
