#pragma once

#include <juce_core/juce_core.h>

#include <ProductConstants.h>

/** The layout of the launcher's payload.

    The payload is one zlib stream. Decompressed, it starts with a 2048-byte header block
    holding the two package sizes (64-bit little-endian, the 32-bit package's first), then
    pairs of 2048-byte slots: block k of the 32-bit package, then block k of the 64-bit
    package. A short final block and the slots of a package that has run out of blocks are
    padded with slot fill up to the full 2048 bytes, so the decompressed payload is always
    headerSize + slotPairSize * slotPairCount bytes long.

    Both the packer and the launcher are built from these definitions, and nothing else
    describes the format.
*/
namespace PayloadFormat
{
    constexpr int blockSize = 2048;
    constexpr int headerSize = 2048;
    constexpr int slotPairSize = 2 * blockSize;

    constexpr int x86SizeOffset = 0;
    constexpr int x64SizeOffset = 8;

    /** Every Windows Installer package is a compound file and begins with these bytes. */
    constexpr juce::uint8 compoundFileSignature[] = { 0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1 };

    /** The two package sizes as the header block records them. */
    struct Header
    {
        juce::int64 x86Size = 0;
        juce::int64 x64Size = 0;

        juce::int64 sizeOf (bool is64Bit) const noexcept   { return is64Bit ? x64Size : x86Size; }
    };

    /** Reads the sizes from a header block of at least 16 bytes. */
    Header readHeader (const void* headerBlock) noexcept;

    /** Fills a headerSize-byte block: both sizes, then zeros. */
    void writeHeader (const Header& header, void* headerBlock) noexcept;

    /** A size the format can carry: 0 up to, but not including, 2^63. */
    inline bool isValidPackageSize (juce::int64 size) noexcept   { return size >= 0; }

    /** ceil (size / blockSize): the number of slots that a package of this size fills. */
    constexpr juce::int64 blockCount (juce::int64 packageSize) noexcept
    {
        return packageSize / blockSize + (packageSize % blockSize != 0 ? 1 : 0);
    }

    /** The larger of the two block counts. */
    constexpr juce::int64 slotPairCount (const Header& header) noexcept
    {
        return juce::jmax (blockCount (header.x86Size), blockCount (header.x64Size));
    }

    /** The exact decompressed length of a well-formed payload with these sizes, or -1 when
        the sizes are invalid or so large that no payload could hold them.
    */
    constexpr juce::int64 decompressedLength (const Header& header) noexcept
    {
        if (header.x86Size < 0 || header.x64Size < 0)
            return -1;

        const auto pairs = slotPairCount (header);

        if (pairs > (std::numeric_limits<juce::int64>::max() - headerSize) / slotPairSize)
            return -1;

        return headerSize + slotPairSize * pairs;
    }

    /** Offset of block k of one package in the decompressed payload. */
    constexpr juce::int64 blockOffset (bool is64Bit, juce::int64 k) noexcept
    {
        return headerSize + slotPairSize * k + (is64Bit ? blockSize : 0);
    }

    /** The bytes of a package's final block (0 for an empty package). */
    constexpr int finalBlockLength (juce::int64 packageSize) noexcept
    {
        return packageSize == 0 ? 0 : (int) (packageSize - blockSize * (blockCount (packageSize) - 1));
    }

    /** True when the data starts like a Windows Installer package. */
    bool startsWithCompoundFileSignature (const void* data, size_t size) noexcept;

    /** The file name of each flavour's package inside the setup workspace. */
    inline juce::String packageFileName (bool is64Bit)   { return is64Bit ? JOR_PACKAGE_FILE_X64 : JOR_PACKAGE_FILE_X86; }
}
