/*
 * Tests reading a 32-bit PE stub: headers, address mapping, the checksum and the resource tree.
 * Stubs come from petest::typicalStub and build, and cases alter their bytes where a check should
 * catch it. bundleWhateverComes runs the packer's whole path: parse, readResources, planLauncher,
 * writeLauncher, then parsing the launcher again. It stops quietly at the first refusal, so any
 * input must be refused or give a launcher that holds its payload resource.
 */
#include "LauncherBundle.h"
#include "LauncherWrite.h"
#include "PeTestImage.h"

#include <gtest/gtest.h>

using namespace petest;

namespace
{
    juce::Result parse (const std::string& bytes)
    {
        PeImage image;
        return image.parse (bytes.data(), bytes.size());
    }

    /** Everything the packer does with a stub, on bytes in a buffer of exactly their size. */
    void bundleWhateverComes (const std::vector<char>& bytes)
    {
        PeImage stub;
        std::vector<PeResource> resources;
        LauncherPlan plan;

        // Which step refuses does not matter, only that damaged input stops here.
        if (stub.parse (bytes.data(), bytes.size()).failed() || readResources (stub, resources).failed()
             || planLauncher (stub, 100, plan).failed())
            return;

        std::string payload (100, 'p');
        juce::MemoryInputStream in (payload.data(), payload.size(), false);
        juce::MemoryOutputStream out;
        // Once a stub is accepted, writing the launcher must not fail.
        ASSERT_TRUE (writeLauncher (plan, in, out).wasOk());

        PeImage launcher;
        ASSERT_TRUE (launcher.parse (out.getData(), out.getDataSize()).wasOk());
        ASSERT_TRUE (readResources (launcher, resources).wasOk());
        // The written launcher must parse and must carry the launcher resource.
        EXPECT_TRUE (findResource (resources, LauncherResource::type(), LauncherResource::name()).has_value());
    }
}

//==============================================================================
TEST (PeImage, ReadsTheHeadersAndMapsAddressesToTheFile)
{
    auto stub = typicalStub();
    auto bytes = build (stub);
    PeImage image;

    ASSERT_TRUE (image.parse (bytes.data(), bytes.size()).wasOk());
    ASSERT_EQ (image.sections.size(), 3u);
    EXPECT_EQ (image.fileAlignment, fileAlignment);
    EXPECT_EQ (image.sectionAlignment, sectionAlignment);

    // .text lies at address 0x1000 and at file offset 0x400, so 100 bytes in maps to 0x400 + 100.
    auto text = image.rangeAt (0x1000 + 100, 50);
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (text->offset, 0x400u + 100);

    // .text has 3000 raw bytes: one byte at 3000 or two at 2999 reach past them and map to
    // nothing.
    EXPECT_FALSE (image.rangeAt (0x1000 + 3000, 1).has_value());     // past .text's bytes
    EXPECT_FALSE (image.rangeAt (0x1000 + 2999, 2).has_value());     // straddles their end
    // An address inside the headers belongs to no section.
    EXPECT_EQ (image.sectionAt (0x10), -1);
    EXPECT_EQ (image.sectionAt (sectionRva (stub, 2)), 2);
    // The typical stub has nothing after its last section.
    EXPECT_EQ (image.endOfSections(), bytes.size());
}

TEST (PeImage, SaysWhatIsNotA32BitProgram)
{
    auto stub = build (typicalStub());

    // Copies the stub and writes one 16-bit value at an offset; each case's message says what that
    // value breaks.
    auto with = [&stub] (size_t offset, juce::uint16 value)
    {
        auto changed = stub;
        Pe::write16 (&changed[offset], value);
        return changed;
    };

    const std::pair<std::string, std::string> cases[] = {
        { "hello, this is text", "is not a Windows program (no MZ header)" },
        { with (0x3c, 0x7000), "is not a Windows program (no PE header)" },
        { with (0x58, 0x20b), "is a 64-bit program, not a 32-bit launcher stub" },
        { with (0x44, 0x8664), "is a 64-bit program, not a 32-bit launcher stub" },
        { with (0x44, 0x1c0), "is built for machine 0x1c0, not a 32-bit (i386) launcher stub" },
        { with (0x58 + 36, 0x300), "is damaged: file alignment 768 is not a power of two up to 64 KiB" },
        { with (0x46, 0), "is damaged: 0 sections" },
        { stub.substr (0, stub.size() - 1), "is damaged: a section runs past the end of the file (is it cut short?)" },
        { stub.substr (0, 0x200), "is damaged: its headers run past the end of the file" },
    };

    for (auto& [bytes, message] : cases)
        EXPECT_EQ (parse (bytes).getErrorMessage().toStdString(), message);
}

TEST (PeImage, NoCutOrDamageMakesThePackerReadOutsideTheFile)
{
    auto stub = build (typicalStub());

    // Every prefix, from empty to whole, goes through the packer.
    for (size_t length = 0; length <= stub.size(); ++length)
        bundleWhateverComes (std::vector<char> (stub.begin(), stub.begin() + (ptrdiff_t) length));

    // Damage where it matters most: the headers and the resource tree.
    juce::Random random (2057);

    for (int round = 0; round < 20000; ++round)
    {
        std::vector<char> damaged (stub.begin(), stub.end());

        for (int n = 1 + random.nextInt (4); --n >= 0;)
        {
            // Even rounds damage the headers and odd rounds the resource tree, which lies at file
            // offset 0x1000.
            auto at = round % 2 == 0 ? random.nextInt (0x200) : 0x1000 + random.nextInt (0x200);
            damaged[(size_t) at] = (char) random.nextInt (256);
        }

        bundleWhateverComes (damaged);
    }
}

TEST (PeChecksum, AddsWordsWithEndAroundCarryAndTheLength)
{
    // Adds 16-bit little-endian words, an odd last byte counting as a word alone. Carries out of
    // 16 bits are folded back in, and the length is added at the end.
    auto checksumOf = [] (std::initializer_list<juce::uint8> bytes)
    {
        PeChecksum checksum;
        checksum.add (bytes.begin(), bytes.size());
        return checksum.result();
    };

    EXPECT_EQ (checksumOf ({ 0x01, 0x02, 0x03 }), 0x0201u + 0x0003u + 3u);
    // 0xffff + 0x0002 = 0x10001; folding the carry gives 0x0002, then the 4 bytes of length.
    EXPECT_EQ (checksumOf ({ 0xff, 0xff, 0x02, 0x00 }), 0x0002u + 4u);

    // Fed in pieces of any length, odd ones included, the sum is the same.
    std::string data (10001, '\0');
    juce::Random random (16);

    for (auto& c : data)
        c = (char) random.nextInt (256);

    PeChecksum whole, pieces;
    whole.add (data.data(), data.size());

    // Steps cycle from 1 to 7, so pieces start at odd offsets and a word's two bytes arrive in
    // different calls.
    for (size_t at = 0, step = 1; at < data.size(); at += step, step = step % 7 + 1)
        pieces.add (data.data() + at, juce::jmin (step, data.size() - at));

    EXPECT_EQ (whole.result(), pieces.result());
}

//==============================================================================
TEST (PeResources, SortsTheTreeAsWindowsSearchesIt)
{
    const std::string bytes ("abc");
    const std::string byLanguage[] = { "in 0", "in 1033", "in 2057" };
    Image stub = typicalStub();
    stub.resources.clear();

    // Types are pushed out of order, with named and numbered ones mixed.
    for (auto type : { ResourceId::of (24), ResourceId::of (u"Zeta"), ResourceId::of (3), ResourceId::of (u"Alpha"),
                       ResourceId::of (16), ResourceId::of (u"beta") })
        stub.resources.push_back (resource (type, ResourceId::of (1), 0, bytes));

    for (auto name : { ResourceId::of (2), ResourceId::of (u"b"), ResourceId::of (1), ResourceId::of (u"C") })
        for (juce::uint32 language : { 2057u, 0u, 1033u })
            stub.resources.push_back (resource (ResourceId::of (10), name, language, byLanguage[language == 0 ? 0 : language == 1033 ? 1 : 2]));

    // Section 1 gets exactly the room layOut needs for this tree.
    stub.sections[1].data.assign (layOut (stub.resources, 0).getSize(), '\0');
    stub.directories.clear();
    auto image = build (stub);

    PeImage pe;
    std::vector<PeResource> read;
    ASSERT_TRUE (pe.parse (image.data(), image.size()).wasOk());
    ASSERT_TRUE (readResources (pe, read).wasOk());
    ASSERT_EQ (read.size(), stub.resources.size());

    auto text = [] (const ResourceId& id)
    {
        return id.named ? juce::String (std::string (id.name.begin(), id.name.end())) : juce::String (id.number);
    };

    juce::StringArray order;

    for (auto& r : read)
        order.add (text (r.type) + "/" + text (r.name) + "/" + text (r.language));

    // At each level named entries come first, ordered without regard to case (Alpha, beta, Zeta;
    // b, C). Numbered ones follow in rising order, and languages rise too.
    EXPECT_EQ (order.joinIntoString (" "),
               "Alpha/1/0 beta/1/0 Zeta/1/0 "
               "3/1/0 "
               "10/b/0 10/b/1033 10/b/2057 10/C/0 10/C/1033 10/C/2057 10/1/0 10/1/1033 10/1/2057 10/2/0 10/2/1033 10/2/2057 "
               "16/1/0 24/1/0");

    // The root says how many of its entries are named, as the search relies on.
    auto root = pe.sections[1].pointerToRawData;
    // The root's counts: 3 named types, then 4 numbered ones (3, 10, 16 and 24).
    EXPECT_EQ (Pe::read16 (image.data() + root + 12), 3);
    EXPECT_EQ (Pe::read16 (image.data() + root + 14), 4);

    // Every resource read back keeps its code page and bytes.
    for (auto& r : read)
    {
        auto original = std::find_if (stub.resources.begin(), stub.resources.end(), [&r] (const PeResource& o)
                                      { return o.type == r.type && o.name == r.name && o.language == r.language; });
        ASSERT_NE (original, stub.resources.end());
        EXPECT_EQ (r.codePage, original->codePage);
        EXPECT_EQ (std::string ((const char*) r.data, (size_t) r.size), std::string ((const char*) original->data, (size_t) original->size));
    }
}

TEST (PeResources, RefusesTreesThatDoNotFitTheImage)
{
    auto stub = build (typicalStub());
    const size_t root = 0x1000;    // the resource section's bytes in the file

    // Writes one 32-bit value into the resource tree, checks that the headers still parse, and
    // returns readResources' message.
    auto damagedAt = [&] (size_t offset, juce::uint32 value)
    {
        auto changed = stub;
        Pe::write32 (&changed[root + offset], value);
        PeImage image;
        std::vector<PeResource> resources;
        EXPECT_TRUE (image.parse (changed.data(), changed.size()).wasOk());
        return readResources (image, resources).getErrorMessage();
    };

    // The root's first entry holds its offset at byte 20. With the high bit set and no offset, it
    // points back at the root itself, so the tree is not three levels deep.
    EXPECT_EQ (damagedAt (20, 0x80000000), "is damaged: its resource tree is not three levels deep");
    EXPECT_EQ (damagedAt (20, 0x8000fff0), "is damaged: its resource tree points outside its section");
    // Offset 12 of the root holds its count of named entries; 0xffff of them would run past the
    // section.
    EXPECT_EQ (damagedAt (12, 0xffff), "is damaged: its resource tree points outside its section");

    // The icon group's name: the first entry of the second type's table (after the root's
    // 48 bytes and the first type's 24).
    EXPECT_EQ (damagedAt (88, 0x8000fff0), "is damaged: a resource name lies outside its section");
}
