/*
 * Checks the Windows resource encoders and readers on inputs built by hand and on one real icon:
 * version numbers and VERSIONINFO blocks, .ico files and the icon groups made from them, and
 * string table blocks. The helpers in the anonymous namespace build icon files byte by byte. Each
 * damage case can then change a single field of a valid file and compare the exact error text that
 * readIconFile returns. Built blocks are read back and compared with what went in. Cut or
 * oversized inputs must make the calls fail.
 */
#include "IconResource.h"
#include "PackageTestData.h"
#include "StringTableResource.h"
#include "VersionResource.h"

#include <gtest/gtest.h>

namespace
{
    // Reads the literal as UTF-8, so that the non-ASCII literals below are decoded as that
    // encoding.
    juce::String utf8 (const char* text)    { return juce::String::fromUTF8 (text); }

    /** An .ico of the images, each entry saying 16 px, 32 bits per pixel. */
    std::string icoFile (const std::vector<std::string>& images)
    {
        // A six-byte header that keeps the image count in byte 4 and a zero in byte 5, so at most
        // 255 images can be counted; the leading bytes are written exactly as given.
        std::string file ("\0\0\1\0", 4);
        file += (char) images.size();
        file += '\0';
        // The first image starts right after the directory of 16-byte entries: for three images
        // that is 6 + 48 = 54.
        auto offset = file.size() + 16 * images.size();

        for (auto& image : images)
        {
            // The first eight bytes of every entry are taken as given. resize pads the entry to 16
            // bytes with zeros, so the size at offset 8 and the data offset at offset 12 can be
            // filled in.
            std::string entry ("\x10\x10\0\0\1\0\x20\0", 8);
            entry.resize (16);
            pkgtest::write32 (entry, 8, (juce::uint32) image.size());
            pkgtest::write32 (entry, 12, (juce::uint32) offset);
            file += entry;
            // Images follow one another with no gaps, in the same order as their directory
            // entries.
            offset += image.size();
        }

        for (auto& image : images)
            file += image;

        return file;
    }

    /** A 16 x 16 bitmap with its mask, `bits` per pixel and no palette beyond the default one. */
    std::string bitmap (juce::uint32 bits = 32)
    {
        // Depths of 8 bits or less carry a palette of 4 bytes per colour for 1 << bits colours: 64
        // bytes at 4 bits and 1024 at 8 bits.
        const size_t palette = bits <= 8 ? 4u << bits : 0;
        // A 40-byte header, then the palette, then 16 rows of 16 * bits / 8 pixel bytes plus 4
        // mask bytes each. For 32 bits this gives 40 + (64 + 4) * 16 = 1128, the size the damage
        // cases expect.
        std::string dib (40 + palette + (16 * bits / 8 + 4) * 16, '\0');
        pkgtest::write32 (dib, 0, 40);
        pkgtest::write32 (dib, 4, 16);
        // The height is twice the width because it counts pixel rows and mask rows together; one
        // damage case sets it to 33.
        pkgtest::write32 (dib, 8, 32);
        // Offset 12 holds 1 in its low 16 bits and the bit count in its high 16 bits. Every other
        // field stays zero, including the one at 16 (compression) and the one at 32 (palette
        // size).
        pkgtest::write32 (dib, 12, 1 | (bits << 16));
        return dib;
    }

    // A 45-byte PNG, the only image that is not a bitmap; the damage cases cut it, extend it or
    // patch its fields at offsets 16 and 20.
    const std::string png ("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\1\0\0\0\1\0\x08\x06\0\0\0\0\0\0\0"
                           "\0\0\0\0IEND\xae\x42\x60\x82", 45);
}

//==============================================================================
TEST (VersionResource, ParsesOneToFourNumbersOfSixteenBits)
{
    // Missing parts become zero and surrounding spaces are ignored, as the expected values show.
    const std::pair<const char*, VersionNumbers> good[] = {
        { "1.0.0", { 1, 0, 0, 0 } }, { "255.255.65535", { 255, 255, 65535, 0 } }, { " 2.5 ", { 2, 5, 0, 0 } },
        { "7", { 7, 0, 0, 0 } }, { "1.2.3.4", { 1, 2, 3, 4 } },
    };

    for (auto& [text, expected] : good)
    {
        VersionNumbers numbers;
        EXPECT_TRUE (parseVersionNumbers (text, numbers).wasOk()) << text;
        EXPECT_EQ (numbers, expected) << text;
    }

    // Each bad text must give the same message, quoting the text, and must leave numbers at its
    // default. The cases are: empty text, a suffix, an empty part, a trailing dot, a fifth part, a
    // value above 65535, a sign, a prefix and hexadecimal.
    for (auto text : { "", "1.0-beta", "1..2", "1.0.", "1.2.3.4.5", "65536", "-1", "v1.0", "0x10" })
    {
        VersionNumbers numbers;
        auto result = parseVersionNumbers (text, numbers);
        EXPECT_EQ (result.getErrorMessage(), "version \"" + juce::String (text) + "\" is not one to four numbers of 0 to 65535 separated by dots");
        EXPECT_EQ (numbers, (VersionNumbers {}));
    }
}

TEST (VersionResource, WritesWhatAResourceCompilerWritesAndReadsItBack)
{
    // windres's output for the same VERSIONINFO statement.
    const auto compiled = juce::String (
        "880134000000560053005f00560045005200530049004f004e005f0049004e0046004f0000000000bd04effe000001000000010000000000"
        "00000100000000003f000000000000000400040001000000000000000000000000000000e8000000010053007400720069006e0067004600"
        "69006c00650049006e0066006f000000c4000000010030003400300039003000340042003000000028000400010043006f006d0070006100"
        "6e0079004e0061006d006500000000004a006f00720000003e000b000100460069006c006500440065007300630072006900700074006900"
        "6f006e00000000004a006f00720035002000530065007400750070000000000016000100010045006d007000740079000000000000000000"
        "2c0004000100500072006f006400750063007400560065007200730069006f006e00000031002e0030000000440000000100560061007200"
        "460069006c00650049006e0066006f00000000002400040000005400720061006e0073006c006100740069006f006e00000000000904b004");
    juce::MemoryBlock expected;
    // The hex text becomes the exact bytes that the built resource must equal.
    expected.loadFromHexString (compiled);

    VersionInfo info;
    info.fileVersion = info.productVersion = { 1, 0, 0, 0 };
    // The comparison below is byte for byte, so these entries and their order must match what
    // produced the compiled bytes.
    info.strings = { { "CompanyName", "Jor" }, { "FileDescription", "Jor5 Setup" }, { "Empty", "" }, { "ProductVersion", "1.0" } };
    juce::MemoryBlock built;
    ASSERT_TRUE (buildVersionResource (info, built).wasOk());
    EXPECT_EQ (built, expected);

    // The second pass uses large numbers in every place and non-ASCII text, and then checks only
    // that reading returns what was written.
    info.fileVersion = { 2, 5, 1234, 0 };
    info.productVersion = { 65535, 1, 2, 3 };
    info.set ("ProductName", utf8 ("J\xc3\xb6r\xc3\xb0 \xf0\x9f\x98\x80"));
    info.set ("Empty", "now not");
    ASSERT_TRUE (buildVersionResource (info, built).wasOk());

    VersionInfo back;
    ASSERT_TRUE (readVersionResource (built.getData(), built.getSize(), back).wasOk());
    EXPECT_EQ (back.strings, info.strings);
    EXPECT_EQ (back.fileVersion, info.fileVersion);
    EXPECT_EQ (back.productVersion, info.productVersion);
    // fileOS is not set anywhere in this test, yet the block read back reports 0x40004.
    EXPECT_EQ (back.fileOS, 0x40004u);

    info.set ("Comments", juce::String::repeatedString ("x", 40000));
    // A single value of 40000 characters must make the build report failure.
    EXPECT_TRUE (buildVersionResource (info, built).failed());
}

//==============================================================================
TEST (IconFile, ReadsTheLaunchersIconAndMakesItsGroup)
{
    juce::MemoryBlock ico;
    ASSERT_TRUE (juce::File (JOR_SOURCE_DIR "/resources/jorsetup.ico").loadFileAsData (ico));
    std::vector<IconImage> images;
    ASSERT_TRUE (readIconFile (ico.getData(), ico.getSize(), images).wasOk());
    ASSERT_EQ (images.size(), 13u);
    EXPECT_EQ (images[8].width, 0);         // 256 px, the one PNG
    EXPECT_EQ (images[8].bitCount, 32);

    // One resource id per image, in image order; as the final 100 shows, the ids need not be
    // consecutive.
    std::vector<juce::uint16> ids { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 100 }, back;
    auto group = buildIconGroup (images, ids);
    // A 6-byte header plus 14 bytes per image: 6 + 14 * 13 = 188.
    EXPECT_EQ (group.getSize(), 6 + 14 * images.size());
    ASSERT_TRUE (readIconGroup (group.getData(), group.getSize(), back).wasOk());
    EXPECT_EQ (back, ids);
    // Dropping the last byte leaves the final entry incomplete, which readIconGroup must refuse.
    EXPECT_TRUE (readIconGroup (group.getData(), group.getSize() - 1, back).failed());
}

TEST (IconFile, SaysWhatIsWrongWithABadIcon)
{
    // Returns a copy of the image with a 32-bit value written at the offset, so each case patches
    // one field of an otherwise valid input.
    auto withField = [] (std::string image, size_t offset, juce::uint32 value)
    {
        pkgtest::write32 (image, offset, value);
        return image;
    };

    // A 32-bit bitmap, a 4-bit bitmap with its palette and the PNG. This file is checked first, so
    // every failure below comes from the one change made to it.
    auto good = icoFile ({ bitmap (32), bitmap (4), png });
    std::vector<IconImage> images;
    ASSERT_TRUE (readIconFile (good.data(), good.size(), images).wasOk());

    // Errors number images from 1 and take the size shown from the directory entry, 16 px here.
    // Entries start at 6 and each holds its data offset at +12. So 6 + 12 is image 1's offset, set
    // to 20, which falls inside the 54-byte directory. Likewise 6 + 16 + 12 is image 2's offset,
    // set to 38, which is exactly where image 1 begins. Cutting the file to 40 bytes breaks the
    // directory, and dropping its last byte cuts image 3.
    const std::pair<std::string, std::string> cases[] = {
        { std::string ("\0\0\2\0\1\0", 6), "is not an icon file (no icon directory at its start)" },
        { std::string ("\0\0\1\0\0\0", 6), "is not an icon file (its directory lists no images)" },
        { good.substr (0, 40), "is damaged: its directory of 3 images runs past the end of the file" },
        { good.substr (0, good.size() - 1), "is damaged: image 3 (16 px) lies outside the file or inside its directory" },
        { withField (good, 6 + 12, 20), "is damaged: image 1 (16 px) lies outside the file or inside its directory" },
        { icoFile ({ withField (bitmap(), 12, 1 | (7 << 16)) }), "is damaged: image 1 (16 px) has a bitmap of 7 bits per pixel" },
        { icoFile ({ withField (bitmap(), 8, 33) }), "is damaged: image 1 (16 px) has a bitmap of 16 by 33 (height and mask) pixels" },
        { icoFile ({ withField (bitmap(), 16, 1) }), "is damaged: image 1 (16 px) has a compressed bitmap (compression 1)" },
        { icoFile ({ withField (bitmap (8), 32, 300) }), "is damaged: image 1 (16 px) has a bitmap with a palette of 300 colours" },
        { icoFile ({ bitmap().substr (0, 1127) }), "is damaged: image 1 (16 px) has a bitmap that needs 1128 bytes, not 1127" },
        { icoFile ({ bitmap() + "x" }), "is damaged: image 1 (16 px) has a bitmap that needs 1128 bytes, not 1129" },
        { withField (icoFile ({ bitmap(), bitmap() }), 6 + 16 + 12, 38), "is damaged: images 1 and 2 share bytes" },
        { icoFile ({ png.substr (0, 20) }), "is damaged: image 1 (16 px) is a PNG without its header" },
        { icoFile ({ png.substr (0, 33) }), "is damaged: image 1 (16 px) is a PNG that is cut off before its end" },
        { icoFile ({ png + "x" }), "is damaged: image 1 (16 px) is a PNG with bytes after its end" },
        { icoFile ({ withField (withField (png, 16, 0x80), 20, 0x80) }),
          "is damaged: image 1 (16 px) is a PNG of 2147483648 by 2147483648 pixels, not at most 256 by 256" },
        { icoFile ({ std::string (50, 'x') }), "is damaged: image 1 (16 px) is neither a bitmap nor a PNG" },
    };

    // The images vector is reused for every case; only the message is compared, not what the
    // vector holds after a failure.
    for (auto& [input, message] : cases)
        EXPECT_EQ (readIconFile (input.data(), input.size(), images).getErrorMessage().toStdString(), message);
}

//==============================================================================
TEST (StringTableResource, KeepsSixteenStringsOfUpTo65535Units)
{
    // Slots left unset add nothing but their length to the encoded block.
    StringTableBlock strings;
    strings[1] = JOR_DEFAULT_TITLE;
    strings[2] = utf8 ("Bitte warten \xe2\x80\x94 J\xc3\xb6r \xf0\x9f\x98\x80");
    strings[15] = juce::String::repeatedString ("x", 0xffff);

    juce::MemoryBlock block;
    ASSERT_TRUE (encodeStringTableBlock (strings, block).wasOk());
    // Each of the 16 slots costs one 16-bit length plus its UTF-16 units: 9 for string 1, 21 for
    // string 2 and 65535 for string 15, all doubled to get bytes.
    EXPECT_EQ (block.getSize(), 2 * (16 + 9 + 21 + 0xffff));

    StringTableBlock back;
    ASSERT_TRUE (decodeStringTableBlock (block.getData(), block.getSize(), back).wasOk());
    EXPECT_EQ (back, strings);
    // One byte short ends the block inside the last string, so decoding must fail.
    EXPECT_TRUE (decodeStringTableBlock (block.getData(), block.getSize() - 1, back).failed());

    // 65535 units is the longest a slot can hold; one more makes encoding fail.
    strings[15] += "x";
    EXPECT_TRUE (encodeStringTableBlock (strings, block).failed());
}
