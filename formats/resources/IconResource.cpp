/*
 * Checks .ico files byte by byte, and converts between their directory and the icon group resource
 * that names RT_ICON resources by id. readIconFile reads the 6-byte header and the 16-byte entries
 * and bounds each image. It then has checkImage, which passes PNGs on to checkPng, confirm the
 * image's size and depth. Finally refuseOverlaps rejects images that share bytes. buildIconGroup
 * writes the same header followed by 14-byte entries that carry a 16-bit id in place of the file
 * offset, and readIconGroup reads those ids back. Images point into the caller's buffer, so that
 * buffer must outlive them.
 */
#include "IconResource.h"
#include "BinaryReading.h"

#include <algorithm>

namespace
{
    // The directory header holds a reserved word, a kind and a count, each 16 bits.
    constexpr size_t directorySize = 6, fileEntrySize = 16, groupEntrySize = 14;
    constexpr juce::uint16 iconKind = 1;

    using BinaryReading::read16;
    using BinaryReading::read32;

    /** Why a PNG image is not one an icon may hold, or empty: its header must say at most
        256 by 256 pixels, and its chunks must run whole to IEND, which ends the image.
    */
    juce::String checkPng (const juce::uint8* p, juce::uint64 size)
    {
        // A minimum of 33 bytes covers the 8-byte signature and an IHDR chunk: a 4-byte length, a
        // 4-byte type, 13 data bytes and a 4-byte CRC.
        if (size < 33 || juce::ByteOrder::bigEndianInt (p + 8) != 13 || std::memcmp (p + 12, "IHDR", 4) != 0)
            return "is a PNG without its header";

        const auto width = juce::ByteOrder::bigEndianInt (p + 16), height = juce::ByteOrder::bigEndianInt (p + 20);

        if (width == 0 || height == 0 || width > 256 || height > 256)
            return "is a PNG of " + juce::String (width) + " by " + juce::String (height) + " pixels, not at most 256 by 256";

        // Each chunk adds 12 bytes (length, type and CRC) to its stated data length. The walk
        // starts after the signature.
        for (juce::uint64 at = 8; at + 12 <= size;)
        {
            // A length of up to 2^32 - 1 cannot wrap in 64 bits. A chunk that overruns the file
            // ends the walk, and the image counts as cut off.
            const juce::uint64 end = at + 12 + juce::ByteOrder::bigEndianInt (p + at);

            if (end > size)
                break;

            // IEND must end exactly at the image's size, because trailing bytes would also be
            // copied.
            if (std::memcmp (p + at + 4, "IEND", 4) == 0)
                return end == size ? juce::String() : "is a PNG with bytes after its end";

            at = end;
        }

        return "is a PNG that is cut off before its end";
    }

    /** Why the image's bytes cannot be what Windows draws, or empty. Fills in a depth that the
        directory left at 0.
    */
    juce::String checkImage (IconImage& image)
    {
        static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        auto p = image.data;
        const juce::uint64 size = image.size;

        if (size >= sizeof (pngSignature) && std::memcmp (p, pngSignature, sizeof (pngSignature)) == 0)
        {
            if (auto why = checkPng (p, size); why.isNotEmpty())
                return why;

            // PNG icons are treated as 32 bits deep when the directory gives no depth.
            if (image.bitCount == 0)
                image.bitCount = 32;

            return {};
        }

        // The header size must be at least the 40 bytes of a BITMAPINFOHEADER and must fit inside
        // the image.
        if (size < 40 || read32 (p) < 40 || read32 (p) > size)
            return "is neither a bitmap nor a PNG";

        const auto headerSize = read32 (p);
        // The stored height covers both the colour bitmap and the mask, so it must be even and at
        // least 2.
        const auto width = (juce::int32) read32 (p + 4), doubleHeight = (juce::int32) read32 (p + 8);
        const juce::uint32 bits = read16 (p + 14), compression = read32 (p + 16), coloursUsed = read32 (p + 32);

        // Far beyond the 256 pixels Windows draws an icon at, small enough to keep sums in range.
        if (width <= 0 || width > 4096 || doubleHeight < 2 || doubleHeight > 8192 || doubleHeight % 2 != 0)
            return "has a bitmap of " + juce::String (width) + " by " + juce::String (doubleHeight) + " (height and mask) pixels";

        // The planes field at offset 12 must be 1.
        if (read16 (p + 12) != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
            return "has a bitmap of " + juce::String (bits) + " bits per pixel";

        // Bit-field masks (compression 3) are accepted only at 16 and 32 bits, and every other
        // compression is refused.
        const bool bitFields = compression == 3 && (bits == 16 || bits == 32);

        if (compression != 0 && ! bitFields)
            return "has a compressed bitmap (compression " + juce::String (compression) + ")";

        // A palette may not exceed what the depth can index, or 256 colours above 8 bits.
        if (bits <= 8 ? coloursUsed > (1u << bits) : coloursUsed > 256)
            return "has a bitmap with a palette of " + juce::String (coloursUsed) + " colours";

        // A colour count of 0 means a full palette at 8 bits or fewer, and no palette above that.
        const juce::uint64 paletteColours = coloursUsed != 0 ? coloursUsed : (bits <= 8 ? 1u << bits : 0);
        const juce::uint64 height = (juce::uint64) doubleHeight / 2;
        // Rows are padded to 4 bytes. For example, 32 pixels at 4 bits gives (128 + 31) / 32 * 4 =
        // 16 bytes, and its mask row gives 4 bytes.
        const juce::uint64 pixelRow = ((juce::uint64) width * bits + 31) / 32 * 4, maskRow = ((juce::uint64) width + 31) / 32 * 4;
        // With a 40-byte header, bit fields add three 4-byte masks. A 32 by 32 image at 4 bits
        // needs 40 + 64 + (16 + 4) * 32 = 744 bytes.
        const juce::uint64 needed = headerSize + (bitFields && headerSize == 40 ? 12 : 0) + 4 * paletteColours
                                      + (pixelRow + maskRow) * height;

        // Not fewer, and not more either: every byte of the file goes into the launcher.
        if (needed != size)
            return "has a bitmap that needs " + juce::String (needed) + " bytes, not " + juce::String (size);

        if (image.bitCount == 0)
            image.bitCount = (juce::uint16) bits;

        return {};
    }

    /** Images that share bytes would each be copied into the launcher: a small file of many
        entries naming one image would make it huge.
    */
    juce::Result refuseOverlaps (const std::vector<IconImage>& images, const juce::uint8* bytes)
    {
        // Each pair is an offset and an image index.
        std::vector<std::pair<size_t, size_t>> spans;   // offset and image number

        for (size_t i = 0; i < images.size(); ++i)
            spans.push_back ({ (size_t) (images[i].data - bytes), i });

        // Sorted by offset, any range that overlaps a later one also overlaps the next one, so
        // comparing neighbours is enough. Zero-size images were already refused.
        std::sort (spans.begin(), spans.end());

        for (size_t k = 1; k < spans.size(); ++k)
        {
            auto& previous = images[spans[k - 1].second];

            // Images are reported numbered from 1, with the lower number first.
            if (spans[k - 1].first + previous.size > spans[k].first)
                return juce::Result::fail ("is damaged: images " + juce::String (juce::jmin (spans[k - 1].second, spans[k].second) + 1)
                                           + " and " + juce::String (juce::jmax (spans[k - 1].second, spans[k].second) + 1)
                                           + " share bytes");
        }

        return juce::Result::ok();
    }
}

//==============================================================================
juce::Result checkIconFileSize (juce::uint64 size, const juce::String& description)
{
    // A file of exactly largestFile bytes passes.
    if (size <= IconResource::largestFile)
        return juce::Result::ok();

    // Shifting by 20 turns the 4 MiB limit into "4".
    return juce::Result::fail (description + " is " + juce::String (size) + " bytes; an icon file is at most "
                               + juce::String (IconResource::largestFile >> 20) + " MiB");
}

juce::Result readIconFile (const void* data, size_t size, std::vector<IconImage>& images)
{
    auto bytes = static_cast<const juce::uint8*> (data);
    images.clear();

    if (size < directorySize || read16 (bytes) != 0 || read16 (bytes + 2) != iconKind)
        return juce::Result::fail ("is not an icon file (no icon directory at its start)");

    const size_t count = read16 (bytes + 4);
    // Even 65535 entries give only about 1 MiB, so this sum cannot overflow.
    const size_t imagesStart = directorySize + fileEntrySize * count;

    if (count == 0)
        return juce::Result::fail ("is not an icon file (its directory lists no images)");

    if (imagesStart > size)
        return juce::Result::fail ("is damaged: its directory of " + juce::String (count) + " images runs past the end of the file");

    for (size_t i = 0; i < count; ++i)
    {
        auto entry = bytes + directorySize + fileEntrySize * i;
        IconImage image;
        image.width = entry[0];
        image.height = entry[1];
        image.colourCount = entry[2];
        image.planes = read16 (entry + 4);
        image.bitCount = read16 (entry + 6);
        image.size = read32 (entry + 8);
        const juce::uint64 offset = read32 (entry + 12);
        const auto what = "image " + juce::String (i + 1) + " (" + juce::String (image.width == 0 ? 256 : image.width) + " px) ";

        // Holding the offset in 64 bits keeps offset + size from wrapping. Each image must also
        // start past the directory.
        if (image.size == 0 || offset < imagesStart || offset + image.size > size)
            return juce::Result::fail ("is damaged: " + what + "lies outside the file or inside its directory");

        image.data = bytes + offset;

        // checkImage may fill in a bitCount that the entry left at 0.
        if (auto why = checkImage (image); why.isNotEmpty())
            return juce::Result::fail ("is damaged: " + what + why);

        // A planes field of 0 becomes 1, and that value is later written into the group.
        if (image.planes == 0)
            image.planes = 1;

        images.push_back (image);
    }

    // Overlaps are checked only after every image has passed, and a failure here still leaves the
    // vector filled.
    return refuseOverlaps (images, bytes);
}

juce::MemoryBlock buildIconGroup (const std::vector<IconImage>& images, const std::vector<juce::uint16>& ids)
{
    // ids runs parallel to images, and the count must fit the 16-bit field.
    jassert (images.size() == ids.size() && images.size() <= 0xffff);
    juce::MemoryOutputStream out;
    out.writeShort (0);
    out.writeShort ((short) iconKind);
    out.writeShort ((short) images.size());

    for (size_t i = 0; i < images.size(); ++i)
    {
        auto& image = images[i];

        // The fourth byte of an entry is reserved and written as 0.
        for (auto b : { image.width, image.height, image.colourCount, (juce::uint8) 0 })
            out.writeByte ((char) b);

        out.writeShort ((short) image.planes);
        out.writeShort ((short) image.bitCount);
        out.writeInt ((int) image.size);
        // The RT_ICON id takes the place of the file offset, which makes each entry 14 bytes
        // instead of 16.
        out.writeShort ((short) ids[i]);
    }

    return out.getMemoryBlock();
}

juce::Result readIconGroup (const void* data, size_t size, std::vector<juce::uint16>& ids)
{
    auto bytes = static_cast<const juce::uint8*> (data);
    ids.clear();

    if (size < directorySize || read16 (bytes) != 0 || read16 (bytes + 2) != iconKind)
        return juce::Result::fail ("is not an icon group");

    const size_t count = read16 (bytes + 4);

    // The 16-bit count keeps this sum far from overflow. A count of 0 succeeds with no ids.
    if (directorySize + groupEntrySize * count > size)
        return juce::Result::fail ("is damaged: its " + juce::String (count) + " entries run past its end");

    for (size_t i = 0; i < count; ++i)
        ids.push_back (read16 (bytes + directorySize + groupEntrySize * i + 12));

    return juce::Result::ok();
}
