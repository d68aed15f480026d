#include "PackageExtraction.h"
#include "DebugOutput.h"
#include "IndexedExtraction.h"
#include "PayloadStream.h"

namespace
{
    using PayloadFormat::blockSize;

    ExtractionFailure copyPackage (PayloadStream& payload, juce::OutputStream& file, juce::int64 expectedSize,
                                   const std::function<bool()>& shouldStop, std::atomic<int>& progress)
    {
        char block[blockSize];
        juce::int64 remaining = expectedSize;
        juce::int64 bytesWritten = 0;

        while (remaining > 0 && ! shouldStop())
        {
            // remaining goes down by what was asked for, so a damaged stream cannot keep us
            // here longer than the package has blocks.
            auto wanted = (int) juce::jmin (remaining, (juce::int64) blockSize);
            remaining -= wanted;

            auto got = payload.read (block, wanted);

            if (! file.write (block, (size_t) got))
            {
                outputDebugPrintf (L"WriteOSAppropriateInstaller: error writing to file!");
                return ExtractionFailure::writeFailed;
            }

            bytesWritten += got;
            progress = (int) (bytesWritten * 100 / expectedSize);

            payload.skip (blockSize);

            // A short read means the data has ended or is damaged: nothing more will come, and
            // a header that claims a huge size must not keep us requesting nothing for ever.
            if (got < wanted)
                break;
        }

        if (bytesWritten != expectedSize)
        {
            outputDebugPrintf (L"WriteOSAppropriateInstaller: byteswritten=%d but %d expected", bytesWritten, expectedSize);
            return remaining > 0 && shouldStop() ? ExtractionFailure::stopped : ExtractionFailure::payloadInvalid;
        }

        return ExtractionFailure::none;
    }

    /** Reads what follows the package, so that the stream's length and checksum can be
        compared with what the header promises: a damaged byte inside a stored block still
        decompresses, and only the checksum gives it away.
    */
    ExtractionFailure verifyPayloadEnd (PayloadStream& payload, const PayloadFormat::Header& header,
                                        const std::function<bool()>& shouldStop)
    {
        for (;;)
        {
            if (shouldStop())
            {
                outputDebugPrintf (L"WriteOSAppropriateInstaller: stopped before the payload was verified");
                return ExtractionFailure::stopped;
            }

            if (payload.skip (blockSize) < blockSize)
                break;
        }

        if (! payload.deliveredWholePayload (header))
        {
            outputDebugPrintf (L"WriteOSAppropriateInstaller: payload checksum mismatch");
            return ExtractionFailure::payloadInvalid;
        }

        return ExtractionFailure::none;
    }

    /** Closes the file and checks that everything buffered reached it: a failure while the
        stream writes out its last bytes must not pass for a complete package.
    */
    ExtractionFailure closeFile (std::unique_ptr<juce::FileOutputStream> file, const juce::File& targetFile, juce::int64 expectedEnd)
    {
        bool ok = file->openedOk() && file->getStatus().wasOk();
        file.reset();

        if (! ok || targetFile.getSize() != expectedEnd)
        {
            outputDebugPrintf (L"WriteOSAppropriateInstaller: error writing to file!");
            return ExtractionFailure::writeFailed;
        }

        return ExtractionFailure::none;
    }

    ExtractionFailure extractSequentially (PayloadBytes payloadBytes, bool is64Bit, juce::OutputStream& file,
                                           const std::function<bool()>& shouldStop, std::atomic<int>& progress,
                                           juce::int64& expectedSize)
    {
        PayloadStream payload (payloadBytes);

        char header[PayloadFormat::headerSize];
        auto got = payload.read (header, PayloadFormat::headerSize);

        if (got < PayloadFormat::headerSize)
        {
            outputDebugPrintf (L"WriteOSAppropriateInstaller: first chunk of data read was only %d bytes!", got);
            return ExtractionFailure::payloadInvalid;
        }

        const auto sizes = PayloadFormat::readHeader (header);
        expectedSize = sizes.sizeOf (is64Bit);

        if (! PayloadFormat::isValidPackageSize (expectedSize))
        {
            outputDebugPrintf (L"WriteOSAppropriateInstaller: invalid package size %d", expectedSize);
            return ExtractionFailure::payloadInvalid;
        }

        if (is64Bit)
            payload.skip (blockSize);   // slot 0 is the 32-bit package's

        auto failure = copyPackage (payload, file, expectedSize, shouldStop, progress);
        return failure == ExtractionFailure::none ? verifyPayloadEnd (payload, sizes, shouldStop) : failure;
    }

    /** The package into a stream, through the index's chunks when the payload has a sound one. */
    ExtractionFailure extractInto (const PayloadSource& source, bool is64Bit, juce::OutputStream& out,
                                   const std::function<bool()>& shouldStop, std::atomic<int>& progress,
                                   juce::int64& expectedSize)
    {
        PayloadIndex::Index index;
        ParallelPlan plan;

        // A damaged index says the launcher is not what was packed: nothing of it is trusted.
        if (source.index.has_value())
        {
            if (auto why = PayloadIndex::read (*source.index, source.payload, index); why.isNotEmpty())
            {
                outputDebugPrintf (L"WriteOSAppropriateInstaller: payload index is damaged: %s", why);
                return ExtractionFailure::payloadInvalid;
            }

            plan = planParallelInflate (index, source.threads);
        }

        return plan.workers > 0
             ? extractIndexed (source.payload, index, plan, is64Bit, out, shouldStop, progress, expectedSize)
             : extractSequentially (source.payload, is64Bit, out, shouldStop, progress, expectedSize);
    }

    ExtractionFailure extract (const PayloadSource& source, bool is64Bit, const juce::File& targetFile,
                               const std::function<bool()>& shouldStop, std::atomic<int>& progress)
    {
        // An existing file keeps its content and the package goes after it, as the workspace is
        // always fresh in the launcher; the size check on closing counts from here.
        // A slot is 2 KiB: a larger buffer than the stream's own 16 KiB saves most of the
        // system calls, which the writer, the one serial step, would otherwise make.
        auto file = std::make_unique<juce::FileOutputStream> (targetFile, 1 << 20);
        const auto sizeAtOpen = file->getPosition();
        juce::int64 expectedSize = 0;
        auto failure = extractInto (source, is64Bit, *file, shouldStop, progress, expectedSize);

        if (failure == ExtractionFailure::none)
            failure = closeFile (std::move (file), targetFile, sizeAtOpen + expectedSize);

        return failure;
    }

    bool report (ExtractionFailure outcome, ExtractionFailure* failure)
    {
        if (failure != nullptr)
            *failure = outcome;

        return outcome == ExtractionFailure::none;
    }
}

bool writeOSAppropriateInstaller (PayloadBytes payload,
                                  bool is64Bit,
                                  const juce::File& targetFile,
                                  const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress,
                                  ExtractionFailure* failure)
{
    return writeOSAppropriateInstaller (PayloadSource { payload, {}, 1 }, is64Bit, targetFile, shouldStop, progress, failure);
}

bool writeOSAppropriateInstaller (const PayloadSource& source,
                                  bool is64Bit,
                                  const juce::File& targetFile,
                                  const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress,
                                  ExtractionFailure* failure)
{
    return report (extract (source, is64Bit, targetFile, shouldStop, progress), failure);
}

bool writeOSAppropriateInstaller (const PayloadSource& source,
                                  bool is64Bit,
                                  juce::OutputStream& out,
                                  const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress,
                                  ExtractionFailure* failure)
{
    juce::int64 expectedSize = 0;
    return report (extractInto (source, is64Bit, out, shouldStop, progress, expectedSize), failure);
}
