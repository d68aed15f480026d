/*
 * Checks a 32-bit i386 Windows image in order: MZ header, PE signature, COFF header, optional
 * header, alignments, then the section table. checkSections then tests each section's file and
 * memory ranges and the certificate table. directory, rangeAt, sectionAt and endOfSections read
 * the fields that parse fills in, so they hold only after parse succeeds. PeChecksum sums the
 * file's bytes fed in any number of pieces and carries an odd byte from one call to the next.
 */
#include "PeImage.h"

namespace
{
    constexpr juce::uint16 machineI386 = 0x14c;
    constexpr juce::uint16 machineAmd64 = 0x8664;
    constexpr juce::uint16 machineArm64 = 0xaa64;
    constexpr juce::uint16 pe32Magic = 0x10b;
    constexpr juce::uint16 pe32PlusMagic = 0x20b;

    constexpr juce::uint64 coffHeaderSize = 20;
    // The fixed fields run up to the data directories at offset 96, and every fixed field read
    // below lies before that.
    constexpr juce::uint64 optionalHeaderMinimum = Pe::dataDirectoriesField;

    bool isPowerOfTwo (juce::uint32 v) noexcept   { return v != 0 && (v & (v - 1)) == 0; }

    using BinaryReading::damaged;
}

juce::Result PeImage::parse (const void* imageData, juce::uint64 imageSize, std::optional<juce::uint64> bytesHeld)
{
    data = static_cast<const juce::uint8*> (imageData);
    length = imageSize;
    // held never exceeds the image's length. Without bytesHeld, the whole image counts as held.
    heldLength = juce::jmin (length, bytesHeld.value_or (length));

    // Headers are read from what is held; what is only in the file counts for the rest.
    const auto held = heldLength;

    if (held < 64 || data[0] != 'M' || data[1] != 'Z')
        return juce::Result::fail ("is not a Windows program (no MZ header)");

    // held >= 64, so the four bytes at 0x3c can be read.
    peHeader = Pe::read32 (data + 0x3c);

    // The signature, the 20-byte COFF header and the two-byte optional header magic must all lie
    // in the held bytes. The sum is 64-bit, so a huge offset cannot wrap.
    if (peHeader + 4 + coffHeaderSize + 2 > held || std::memcmp (data + peHeader, "PE\0\0", 4) != 0)
        return juce::Result::fail ("is not a Windows program (no PE header)");

    auto coff = data + peHeader + 4;
    const auto machine = Pe::read16 (coff);
    const size_t numberOfSections = Pe::read16 (coff + 2);
    const juce::uint64 optionalHeaderSize = Pe::read16 (coff + 16);
    optionalHeader = peHeader + 4 + coffHeaderSize;
    const auto magic = Pe::read16 (data + optionalHeader);

    // This comes before the machine test so that an amd64 or arm64 image gets the 64-bit message,
    // not the unknown-machine one.
    if (magic == pe32PlusMagic || machine == machineAmd64 || machine == machineArm64)
        return juce::Result::fail ("is a 64-bit program, not a 32-bit launcher stub");

    if (machine != machineI386)
        return juce::Result::fail ("is built for machine 0x" + juce::String::toHexString ((int) machine)
                                   + ", not a 32-bit (i386) launcher stub");

    if (magic != pe32Magic)
        return damaged ("unknown optional header (magic 0x" + juce::String::toHexString ((int) magic) + ")");

    if (optionalHeaderSize < optionalHeaderMinimum || optionalHeader + optionalHeaderSize > held)
        return damaged ("the optional header is cut short");

    auto optional = data + optionalHeader;
    sectionAlignment = Pe::read32 (optional + 32);
    fileAlignment = Pe::read32 (optional + 36);
    sizeOfHeaders = Pe::read32 (optional + 60);
    // The directory count is capped by the entries that fit the stated header size and by 16. A
    // 224-byte header allows (224 - 96) / 8 = 16 entries, a 112-byte header allows 2, whatever
    // count is stored.
    numberOfDirectories = (int) juce::jmin ((juce::uint64) Pe::read32 (optional + 92),
                                            (optionalHeaderSize - optionalHeaderMinimum) / 8, (juce::uint64) 16);

    if (! isPowerOfTwo (fileAlignment) || fileAlignment > 65536)
        return damaged ("file alignment " + juce::String (fileAlignment) + " is not a power of two up to 64 KiB");

    if (! isPowerOfTwo (sectionAlignment) || sectionAlignment < fileAlignment)
        return damaged ("section alignment " + juce::String (sectionAlignment) + " does not suit file alignment "
                        + juce::String (fileAlignment));

    if (sizeOfHeaders > length)
        return damaged ("its headers run past the end of the file");

    sectionTable = optionalHeader + optionalHeaderSize;

    if (numberOfSections == 0 || numberOfSections > Pe::maxSections)
        return damaged (juce::String ((int) numberOfSections) + " sections");

    // The table must fit both the declared headers and the held bytes, so the header reads in the
    // loop below stay in memory.
    if (sectionTable + numberOfSections * Pe::sectionHeaderSize > juce::jmin ((juce::uint64) sizeOfHeaders, held))
        return damaged ("the section table runs past the headers or the end of the file");

    sections.clear();

    for (size_t i = 0; i < numberOfSections; ++i)
    {
        PeSection s;
        s.headerOffset = sectionTable + i * Pe::sectionHeaderSize;
        auto header = data + s.headerOffset;
        s.virtualSize = Pe::read32 (header + Pe::virtualSizeField);
        s.virtualAddress = Pe::read32 (header + Pe::virtualAddressField);
        s.sizeOfRawData = Pe::read32 (header + Pe::sizeOfRawDataField);
        s.pointerToRawData = Pe::read32 (header + Pe::pointerToRawDataField);
        s.characteristics = Pe::read32 (header + Pe::characteristicsField);
        sections.push_back (s);
    }

    return checkSections();
}

juce::Result PeImage::checkSections()
{
    // Offset 56 is below the 96-byte minimum checked in parse, so this read is in the held bytes.
    const auto sizeOfImage = Pe::read32 (data + optionalHeader + Pe::sizeOfImageField);
    // Starting at sizeOfHeaders keeps the first section's memory from overlapping the headers.
    juce::uint64 previousEnd = sizeOfHeaders;

    for (auto& s : sections)
    {
        // A section without raw data has rawEnd 0 and passes.
        if (s.rawEnd() > length)
            return damaged ("a section runs past the end of the file (is it cut short?)");

        if (s.sizeOfRawData != 0 && s.pointerToRawData < sizeOfHeaders)
            return damaged ("a section's data overlaps the headers");

        // The loader wants the sections in ascending, non-overlapping memory order.
        if (s.virtualAddress < previousEnd || (juce::uint64) s.virtualAddress + s.virtualExtent() > sizeOfImage)
            return damaged ("the sections overlap or lie outside the image");

        previousEnd = (juce::uint64) s.virtualAddress + s.virtualExtent();
    }

    // The certificate table's address is a file offset, not an RVA: it must lie after every
    // section's raw data and inside the file's full length.
    auto certificates = directory (Pe::securityDirectory);

    if (certificates.size != 0
         && (certificates.address < endOfSections() || (juce::uint64) certificates.address + certificates.size > length))
        return damaged ("its certificate table lies outside the end of the file");

    return juce::Result::ok();
}

PeDirectory PeImage::directory (int index) const noexcept
{
    if (index >= numberOfDirectories)
        return {};

    // index < numberOfDirectories, and that count was capped by the optional header's size, so
    // both reads lie inside the checked header.
    return { Pe::read32 (data + directoryOffset (index)), Pe::read32 (data + directoryOffset (index) + 4) };
}

std::optional<FileRange> PeImage::rangeAt (juce::uint32 rva, juce::uint64 size) const noexcept
{
    auto index = sectionAt (rva);

    if (index < 0)
        return {};

    auto& s = sections[(size_t) index];
    const auto offsetInSection = (juce::uint64) (rva - s.virtualAddress);

    // The bytes must exist both in memory and in the file. With a virtual size of 0x3000 and raw
    // size of 0x2000, 0x200 bytes at offset 0x1f00 end at 0x2100 and give nothing, because their
    // tail exists only in memory.
    if (offsetInSection + size > juce::jmin (s.virtualExtent(), s.sizeOfRawData))
        return {};

    return FileRange { s.pointerToRawData + offsetInSection, size };
}

int PeImage::sectionAt (juce::uint32 rva) const noexcept
{
    // checkSections keeps sections ascending and apart, so at most one can match.
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].containsRva (rva))
            return (int) i;

    return -1;
}

juce::uint64 PeImage::endOfSections() const noexcept
{
    juce::uint64 end = sizeOfHeaders;

    // A section without raw data gives 0 and leaves end unchanged.
    for (auto& s : sections)
        end = juce::jmax (end, s.rawEnd());

    return end;
}

//==============================================================================
void PeChecksum::add (const void* bytes, size_t size) noexcept
{
    auto p = static_cast<const juce::uint8*> (bytes);

    // An odd byte left over from the last call is the low half of a word.
    if (size > 0 && (length & 1) != 0)
    {
        // The previous call ended on an odd byte, so this byte completes that word as its high
        // half.
        sum += (juce::uint64) *p++ << 8;
        --size;
        ++length;
    }

    for (; size >= 2; size -= 2, p += 2, length += 2)
        sum += (juce::uint64) p[0] | ((juce::uint64) p[1] << 8);

    if (size == 1)
    {
        // A last odd byte is added as a word's low half, and length turns odd so the next call
        // adds its first byte as the high half.
        sum += *p;
        ++length;
    }
}

juce::uint32 PeChecksum::result() const noexcept
{
    auto folded = sum;

    // Folds the carries back in, for example 0x20003 becomes 0x0005, which gives the
    // end-around-carry sum of 16-bit words.
    while ((folded >> 16) != 0)
        folded = (folded & 0xffff) + (folded >> 16);

    // folded is at most 0xffff here, and the file's length is added to it.
    return (juce::uint32) (folded + length);
}
