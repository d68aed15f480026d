/*
 * Converts the payload's header block to and from the two package sizes, and recognises a Windows
 * Installer package by its leading bytes.
 */
#include "PayloadFormat.h"

namespace PayloadFormat
{
    Header readHeader (const void* headerBlock) noexcept
    {
        auto bytes = static_cast<const char*> (headerBlock);

        Header header;
        header.x86Size = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + x86SizeOffset);
        header.x64Size = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + x64SizeOffset);
        return header;
    }

    void writeHeader (const Header& header, void* headerBlock) noexcept
    {
        auto bytes = static_cast<char*> (headerBlock);
        // Zeroing first leaves every byte after the two sizes at zero.
        std::memset (bytes, 0, headerSize);

        for (int i = 0; i < 8; ++i)
        {
            // Byte i takes bits 8i to 8i+7, so the lowest byte comes first, matching the
            // little-endian reads in readHeader.
            bytes[x86SizeOffset + i] = (char) (((juce::uint64) header.x86Size >> (8 * i)) & 0xff);
            bytes[x64SizeOffset + i] = (char) (((juce::uint64) header.x64Size >> (8 * i)) & 0xff);
        }
    }

    bool startsWithCompoundFileSignature (const void* data, size_t size) noexcept
    {
        return size >= sizeof (compoundFileSignature)
            && std::memcmp (data, compoundFileSignature, sizeof (compoundFileSignature)) == 0;
    }
}
