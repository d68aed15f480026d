#include "IndexedExtraction.h"
#include "DebugOutput.h"

using PayloadFormat::blockSize;
using PayloadFormat::headerSize;

PackageSlotWriter::PackageSlotWriter (bool is64BitToUse, juce::OutputStream& destinationToUse, std::atomic<int>& progressToUse)
    : is64Bit (is64BitToUse), destination (destinationToUse), progress (progressToUse)
{
}

bool PackageSlotWriter::add (const juce::uint8* data, size_t size)
{
    while (size > 0 && failure == ExtractionFailure::none)
    {
        size_t n;

        if (position < headerSize)
        {
            n = juce::jmin (size, (size_t) (headerSize - position));
            std::memcpy (headerBlock + position, data, n);

            if (position + (juce::int64) n == headerSize && ! takeHeader())
                return false;
        }
        else
        {
            const auto slot = (position - headerSize) / blockSize, offsetInSlot = (position - headerSize) % blockSize;
            n = juce::jmin (size, (size_t) (blockSize - offsetInSlot));

            if (! writeFromSlot (slot, offsetInSlot, data, n))
                return false;
        }

        position += (juce::int64) n;
        data += n;
        size -= n;
    }

    return failure == ExtractionFailure::none;
}

bool PackageSlotWriter::takeHeader()
{
    header = PayloadFormat::readHeader (headerBlock);
    hasHeader = true;

    if (! PayloadFormat::isValidPackageSize (header.sizeOf (is64Bit)) || PayloadFormat::decompressedLength (header) < 0)
    {
        outputDebugPrintf (L"WriteOSAppropriateInstaller: invalid package size %d", header.sizeOf (is64Bit));
        failure = ExtractionFailure::payloadInvalid;
    }

    return failure == ExtractionFailure::none;
}

bool PackageSlotWriter::writeFromSlot (juce::int64 slot, juce::int64 offsetInSlot, const juce::uint8* data, size_t size)
{
    if ((slot % 2 == 1) != is64Bit)
        return true;

    const auto expectedSize = header.sizeOf (is64Bit);
    const auto inPackage = juce::jlimit ((juce::int64) 0, (juce::int64) size, expectedSize - ((slot / 2) * blockSize + offsetInSlot));

    if (inPackage == 0)
        return true;

    if (! destination.write (data, (size_t) inPackage))
    {
        outputDebugPrintf (L"WriteOSAppropriateInstaller: error writing to file!");
        failure = ExtractionFailure::writeFailed;
        return false;
    }

    written += inPackage;
    progress = (int) (written * 100 / expectedSize);
    return true;
}

//==============================================================================
ExtractionFailure extractIndexed (PayloadBytes payload, const PayloadIndex::Index& index, const ParallelPlan& plan,
                                  bool is64Bit, juce::OutputStream& file, const std::function<bool()>& shouldStop,
                                  std::atomic<int>& progress, juce::int64& expectedSize)
{
    PackageSlotWriter writer (is64Bit, file, progress);

    auto outcome = inflateInOrder (payload, index, plan, [&] (const juce::uint8* data, size_t size)
    {
        // An index that describes another length than the header's is no index of this payload.
        auto ok = writer.add (data, size);

        if (ok && writer.hasHeader && (juce::uint64) PayloadFormat::decompressedLength (writer.header) != index.decompressedLength)
        {
            outputDebugPrintf (L"WriteOSAppropriateInstaller: payload index does not match the header");
            writer.failure = ExtractionFailure::payloadInvalid;
            ok = false;
        }

        return ok;
    }, shouldStop);

    expectedSize = writer.header.sizeOf (is64Bit);

    switch (outcome)
    {
        case InflateOutcome::complete:
            break;
        case InflateOutcome::stopped:
            outputDebugPrintf (L"WriteOSAppropriateInstaller: stopped during extraction");
            return ExtractionFailure::stopped;
        case InflateOutcome::outOfMemory:
            outputDebugPrintf (L"WriteOSAppropriateInstaller: not enough memory to inflate the payload");
            return ExtractionFailure::other;
        case InflateOutcome::damaged:
            outputDebugPrintf (L"WriteOSAppropriateInstaller: payload chunk does not match its index");
            return ExtractionFailure::payloadInvalid;
        case InflateOutcome::consumerFailed:
            return writer.failure;
    }

    // Every chunk matched, and the chunks make up the header's whole length.
    return writer.isComplete() ? ExtractionFailure::none : ExtractionFailure::payloadInvalid;
}
