#pragma once

#include "BinaryReading.h"

#include <optional>
#include <vector>

/** Field positions and helpers for 32-bit Windows program images (PE32, i386). */
namespace Pe
{
    constexpr int resourceDirectory = 2;
    constexpr int securityDirectory = 4;
    constexpr int relocationDirectory = 5;
    constexpr int debugDirectory = 6;

    // Sizes and offsets are 64-bit everywhere, jorpack.exe's 32-bit build included: a sum
    // of 32-bit fields must never wrap.
    constexpr juce::uint64 sectionHeaderSize = 40;

    /** The most sections the Windows loader accepts. */
    constexpr size_t maxSections = 96;

    // Offsets from the "PE" signature.
    constexpr juce::uint64 numberOfSectionsField = 6;
    constexpr juce::uint64 pointerToSymbolTableField = 12;

    // Offsets inside the optional header.
    constexpr juce::uint64 sizeOfInitializedDataField = 8;
    constexpr juce::uint64 sizeOfImageField = 56;
    constexpr juce::uint64 checksumField = 64;
    constexpr juce::uint64 dataDirectoriesField = 96;

    // Offsets inside a section header.
    constexpr juce::uint64 virtualSizeField = 8;
    constexpr juce::uint64 virtualAddressField = 12;
    constexpr juce::uint64 sizeOfRawDataField = 16;
    constexpr juce::uint64 pointerToRawDataField = 20;
    constexpr juce::uint64 characteristicsField = 36;

    constexpr juce::uint32 initializedData = 0x00000040;    // section characteristics
    constexpr juce::uint32 discardable = 0x02000000;
    constexpr juce::uint32 readable = 0x40000000;

    using BinaryReading::read16;
    using BinaryReading::read32;

    inline void write16 (void* p, juce::uint16 v) noexcept
    {
        v = juce::ByteOrder::swapIfBigEndian (v);
        std::memcpy (p, &v, sizeof (v));
    }

    inline void write32 (void* p, juce::uint32 v) noexcept
    {
        v = juce::ByteOrder::swapIfBigEndian (v);
        std::memcpy (p, &v, sizeof (v));
    }

    /** Rounds up to a power-of-two alignment. */
    constexpr juce::uint64 alignUp (juce::uint64 value, juce::uint64 alignment) noexcept
    {
        return (value + alignment - 1) & ~(alignment - 1);
    }
}

//==============================================================================
/** A section as its header describes it. */
struct PeSection
{
    juce::uint64 headerOffset = 0;      // where its 40-byte header sits in the file
    juce::uint32 virtualSize = 0, virtualAddress = 0, sizeOfRawData = 0, pointerToRawData = 0, characteristics = 0;

    /** The bytes the section occupies in memory; a zero VirtualSize means its raw size. */
    juce::uint32 virtualExtent() const noexcept          { return virtualSize != 0 ? virtualSize : sizeOfRawData; }

    /** The end of its raw data in the file, or 0 when it has none. */
    juce::uint64 rawEnd() const noexcept                  { return sizeOfRawData != 0 ? (juce::uint64) pointerToRawData + sizeOfRawData : 0; }

    bool containsRva (juce::uint32 rva) const noexcept
    {
        return rva >= virtualAddress && (juce::uint64) rva < (juce::uint64) virtualAddress + virtualExtent();
    }

    bool containsFileOffset (juce::uint64 offset) const noexcept
    {
        return sizeOfRawData != 0 && offset >= pointerToRawData && offset < rawEnd();
    }
};

/** An address and a size from the optional header's data directories. */
struct PeDirectory
{
    juce::uint32 address = 0, size = 0;
};

/** A file range: where some bytes of the image lie. */
struct FileRange
{
    juce::uint64 offset = 0, size = 0;
};

//==============================================================================
/** A read-only view of a 32-bit Windows program image in memory, with every header field
    that the packer relies on checked against the file's length.
*/
class PeImage
{
public:
    /** Checks the image's headers and section table. On failure the message completes a
        sentence that begins with the file's name ("is not a Windows program (no MZ
        header)"). The bytes must stay valid while the image is used.

        imageData may hold only the first bytesHeld bytes of the image (a launcher of
        gigabytes is not read whole to find its resources): then every header must lie in
        them, and only what lies in them can be read.
    */
    juce::Result parse (const void* imageData, juce::uint64 imageSize, std::optional<juce::uint64> bytesHeld = {});

    /** The image's bytes, of which the first held() are at hand. */
    const juce::uint8* bytes() const noexcept               { return data; }
    juce::uint64 size() const noexcept                      { return length; }
    juce::uint64 held() const noexcept                      { return heldLength; }

    /** Data directory entry `index`, zero when the image has fewer entries. */
    PeDirectory directory (int index) const noexcept;

    /** The file offset of data directory entry `index`, which exists when it is below numberOfDirectories. */
    juce::uint64 directoryOffset (int index) const noexcept { return optionalHeader + Pe::dataDirectoriesField + 8 * (juce::uint64) index; }

    /** Where size bytes at rva lie in the file, when they lie wholly in one section's raw data. */
    std::optional<FileRange> rangeAt (juce::uint32 rva, juce::uint64 size) const noexcept;

    /** The index of the section whose memory holds rva, or -1. */
    int sectionAt (juce::uint32 rva) const noexcept;

    /** The end of the last section's raw data: where anything appended to the image starts. */
    juce::uint64 endOfSections() const noexcept;

    std::vector<PeSection> sections;
    juce::uint64 peHeader = 0, optionalHeader = 0, sectionTable = 0;
    juce::uint32 fileAlignment = 0, sectionAlignment = 0, sizeOfHeaders = 0;
    int numberOfDirectories = 0;

private:
    juce::Result checkSections();

    const juce::uint8* data = nullptr;
    juce::uint64 length = 0, heldLength = 0;
};

//==============================================================================
/** The image checksum as Windows computes it: the file's 16-bit little-endian words added
    with end-around carry, plus the file's length. Fed the whole file in order, with the
    checksum field itself as zeros.
*/
class PeChecksum
{
public:
    /** Adds the file's next bytes. */
    void add (const void* bytes, size_t size) noexcept;

    /** The checksum of everything added so far. */
    juce::uint32 result() const noexcept;

private:
    juce::uint64 sum = 0, length = 0;
};
