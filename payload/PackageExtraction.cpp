#include "PackageExtraction.h"
#include "DebugOutput.h"
#include "PayloadStream.h"

namespace
{
    using PayloadFormat::blockSize;

    bool copyPackage (PayloadStream& payload, juce::FileOutputStream& file, juce::int64 expectedSize,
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
                return false;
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
            return false;
        }

        return true;
    }

    /** Reads what follows the package, so that the stream's length and checksum can be
        compared with what the header promises: a damaged byte inside a stored block still
        decompresses, and only the checksum gives it away.
    */
    bool verifyPayloadEnd (PayloadStream& payload, const PayloadFormat::Header& header,
                           const std::function<bool()>& shouldStop)
    {
        for (;;)
        {
            if (shouldStop())
            {
                outputDebugPrintf (L"WriteOSAppropriateInstaller: stopped before the payload was verified");
                return false;
            }

            if (payload.skip (blockSize) < blockSize)
                break;
        }

        if (! payload.deliveredWholePayload (header))
        {
            outputDebugPrintf (L"WriteOSAppropriateInstaller: payload checksum mismatch");
            return false;
        }

        return true;
    }

    /** Closes the file and checks that everything buffered reached it: a failure while the
        stream writes out its last bytes must not pass for a complete package.
    */
    bool closeFile (std::unique_ptr<juce::FileOutputStream> file, const juce::File& targetFile, juce::int64 expectedEnd)
    {
        bool ok = file->openedOk() && file->getStatus().wasOk();
        file.reset();

        if (! ok || targetFile.getSize() != expectedEnd)
        {
            outputDebugPrintf (L"WriteOSAppropriateInstaller: error writing to file!");
            return false;
        }

        return true;
    }
}

bool writeOSAppropriateInstaller (PayloadBytes payloadBytes,
                                  bool is64Bit,
                                  const juce::File& targetFile,
                                  const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress)
{
    PayloadStream payload (payloadBytes);

    // An existing file keeps its content and the package goes after it, as the workspace is
    // always fresh in the launcher; the size check on closing counts from here.
    auto file = std::make_unique<juce::FileOutputStream> (targetFile);
    const auto sizeAtOpen = file->getPosition();

    char header[PayloadFormat::headerSize];
    auto got = payload.read (header, PayloadFormat::headerSize);

    if (got < PayloadFormat::headerSize)
    {
        outputDebugPrintf (L"WriteOSAppropriateInstaller: first chunk of data read was only %d bytes!", got);
        return false;
    }

    const auto sizes = PayloadFormat::readHeader (header);
    const auto expectedSize = sizes.sizeOf (is64Bit);

    if (! PayloadFormat::isValidPackageSize (expectedSize))
    {
        outputDebugPrintf (L"WriteOSAppropriateInstaller: invalid package size %d", expectedSize);
        return false;
    }

    if (is64Bit)
        payload.skip (blockSize);   // slot 0 is the 32-bit package's

    return copyPackage (payload, *file, expectedSize, shouldStop, progress)
        && verifyPayloadEnd (payload, sizes, shouldStop)
        && closeFile (std::move (file), targetFile, sizeAtOpen + expectedSize);
}
