/*
 * Checks the payload layout arithmetic in PayloadFormat: a 2048-byte lead-in holding the header,
 * then 2048-byte slots in which x86 and x64 blocks alternate by position. It also covers the
 * length of the whole payload, the refusal of impossible sizes, the little-endian zero-padded
 * header and the recognition of the compound file signature.
 */
#include "PayloadFormat.h"

#include <gtest/gtest.h>

using namespace PayloadFormat;

TEST (PayloadFormat, ShippedSizesGiveTheKnownLayout)
{
    const Header shipped { 157263360, 157263360 };

    // 157263360 / 2048 is 76788.75, so there are 76789 blocks, and the last one holds 157263360 -
    // 76788 * 2048 = 1536 bytes.
    EXPECT_EQ (blockCount (shipped.x86Size), 76789);
    EXPECT_EQ (finalBlockLength (shipped.x86Size), 1536);
    EXPECT_EQ (slotPairCount (shipped), 76789);
    // The lead-in plus 76789 pairs of slots: 2048 + 2 * 76789 * 2048 = 314529792.
    EXPECT_EQ (decompressedLength (shipped), 314529792);

    // The final blocks sit in slots 153,576 and 153,577, and the payload ends 2048 bytes
    // after the second.
    EXPECT_EQ (blockOffset (false, 76788), 314525696);
    EXPECT_EQ (blockOffset (true, 76788), 314527744);
    EXPECT_EQ (blockOffset (true, 76788) + blockSize, decompressedLength (shipped));
}

TEST (PayloadFormat, UnequalSizesInterleaveByPosition)
{
    const Header sizes { 5000, 10000 };

    // The pair count follows the larger package, so the length counts five pairs although x86 has
    // three blocks: 2048 + 2 * 5 * 2048 = 22528.
    EXPECT_EQ (blockCount (5000), 3);
    EXPECT_EQ (blockCount (10000), 5);
    EXPECT_EQ (slotPairCount (sizes), 5);
    EXPECT_EQ (decompressedLength (sizes), 22528);

    // Block n of x86 starts at 2048 + 2n * 2048, and its x64 partner starts one slot later, so x86
    // block 2 is at 10240 and x64 block 4 is at 20480.
    EXPECT_EQ (blockOffset (false, 0), 2048);
    EXPECT_EQ (blockOffset (false, 2), 10240);
    EXPECT_EQ (blockOffset (true, 0), 4096);
    EXPECT_EQ (blockOffset (true, 4), 20480);
    // 5000 - 2 * 2048 = 904 and 10000 - 4 * 2048 = 1808.
    EXPECT_EQ (finalBlockLength (5000), 904);
    EXPECT_EQ (finalBlockLength (10000), 1808);
}

TEST (PayloadFormat, BlockBoundaries)
{
    EXPECT_EQ (blockCount (0), 0);
    EXPECT_EQ (blockCount (1), 1);
    EXPECT_EQ (blockCount (2047), 1);
    EXPECT_EQ (blockCount (2048), 1);
    EXPECT_EQ (blockCount (2049), 2);

    // An exact multiple fills its last block instead of leaving an empty one, and an empty package
    // has no last block at all.
    EXPECT_EQ (finalBlockLength (0), 0);
    EXPECT_EQ (finalBlockLength (2048), 2048);
    EXPECT_EQ (finalBlockLength (6144), 2048);
    EXPECT_EQ (finalBlockLength (2049), 1);

    // With no blocks at all, the payload is still the 2048-byte lead-in.
    EXPECT_EQ (decompressedLength ({ 0, 0 }), 2048);
}

TEST (PayloadFormat, ImpossibleSizesHaveNoLength)
{
    // -1 marks a length that cannot exist, whether it comes from a negative size or from one too
    // large to lay out.
    EXPECT_EQ (decompressedLength ({ -1, 0 }), -1);
    EXPECT_EQ (decompressedLength ({ 0, std::numeric_limits<juce::int64>::min() }), -1);

    // Valid sizes, but no payload could hold them without the length overflowing.
    EXPECT_EQ (decompressedLength ({ std::numeric_limits<juce::int64>::max(), 0 }), -1);
}

TEST (PayloadFormat, HeaderIsLittleEndianAndZeroPadded)
{
    char block[headerSize];
    // Pre-filling the block with 0x33 shows that writeHeader itself zeroes the padding after the
    // two sizes.
    std::memset (block, 0x33, sizeof (block));

    writeHeader ({ 0x0102030405060708, 0x7f00000000000001 }, block);

    // Each size takes 8 bytes, least significant first: bytes 0 to 7 hold x86 and bytes 8 to 15
    // hold x64.
    EXPECT_EQ ((juce::uint8) block[0], 0x08);
    EXPECT_EQ ((juce::uint8) block[7], 0x01);
    EXPECT_EQ ((juce::uint8) block[8], 0x01);
    EXPECT_EQ ((juce::uint8) block[15], 0x7f);

    for (int i = 16; i < headerSize; ++i)
        ASSERT_EQ (block[i], 0) << "at " << i;

    auto header = readHeader (block);
    EXPECT_EQ (header.x86Size, 0x0102030405060708);
    EXPECT_EQ (header.x64Size, 0x7f00000000000001);
    EXPECT_EQ (header.sizeOf (true), header.x64Size);
}

TEST (PayloadFormat, RecognisesInstallerPackages)
{
    const juce::uint8 package[] = { 0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0x00 };
    const juce::uint8 text[] = { 'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4 };

    EXPECT_TRUE (startsWithCompoundFileSignature (package, sizeof (package)));
    // Seven bytes are too few to hold the whole signature, even when they match it.
    EXPECT_FALSE (startsWithCompoundFileSignature (package, 7));
    EXPECT_FALSE (startsWithCompoundFileSignature (text, sizeof (text)));
}
