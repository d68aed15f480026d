/*
 * Tests the reading of a Windows Installer package's Property table from its compound file:
 * readPackageProperties, readPropertyTable, and the code-page decoding they rely on.
 * pkgtest::build lays out a package from rows, code page, string reference width and sector shift.
 * Its damage callback may alter the streams before they are written, which lets the failure test
 * break one structure at a time. A package made by wixl is compared with msiinfo's export when
 * both tools are present.
 */
#include "CodePageText.h"
#include "InstallerDatabase.h"
#include "PackageTestData.h"

#include <gtest/gtest.h>

using pkgtest::Stream;

namespace
{
    // The stream reads the caller's bytes in place without copying them; bytes must outlive the
    // call.
    juce::Result read (const std::string& bytes, PropertyRows& rows)
    {
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        return readPropertyTable (in, rows);
    }

    juce::String utf8 (const char* text)    { return juce::String::fromUTF8 (text); }
}

//==============================================================================
TEST (InstallerDatabase, ReadsAPackageMadeByWixlAsMsiinfoDoes)
{
    // The build makes this package with wixl; without it the test is skipped rather than failed.
    const juce::File file (JOR_TEST_PACKAGE);

    if (! file.existsAsFile())
        GTEST_SKIP() << "wixl did not make " << JOR_TEST_PACKAGE;

    juce::FileInputStream in (file);
    PackageProperties p;
    ASSERT_TRUE (readPackageProperties (in, p).wasOk());
    EXPECT_EQ (p.productName, utf8 ("J\xc3\xb6r\xc3\xb0 B\xc3\xbcro \xe2\x82\xac Edition"));
    EXPECT_EQ (p.manufacturer, utf8 ("Soci\xc3\xa9t\xc3\xa9 J\xc3\xb8r & Fils"));
    EXPECT_EQ (p.productVersion, "2.5.1234");
    EXPECT_EQ (p.productCode, "{5E1F2B0C-7A0D-4C55-9C2E-2D1C7E0B7A11}");
    EXPECT_EQ (p.upgradeCode, "{0C9B8E7D-3F2A-4B61-8D5E-6A7F8091A2B3}");

    juce::ChildProcess msiinfo;

    if (! msiinfo.start (juce::StringArray { "msiinfo", "export", file.getFullPathName(), "Property" }))
        GTEST_SKIP() << "no msiinfo to compare with";

    // msiinfo prints one tab-separated line per row after its headers, which is what each row is
    // compared to.
    auto lines = juce::StringArray::fromLines (msiinfo.readAllProcessOutput());
    lines.removeRange (0, 3);   // column names, types, table name
    lines.removeEmptyStrings();

    PropertyRows rows;
    // readPackageProperties has moved the stream on, so it is rewound before reading the table
    // again.
    in.setPosition (0);
    ASSERT_TRUE (readPropertyTable (in, rows).wasOk());
    ASSERT_EQ ((size_t) lines.size(), rows.size());

    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (lines[(int) i], rows[i].first + "\t" + rows[i].second);
}

TEST (InstallerDatabase, ReadsEitherSectorSizeReferenceSizeAndCodePage)
{
    const std::string big (70000, 'x');      // a long string's pool entry, and a stream outside the mini stream

    // A sector shift of 9 gives 512-byte sectors and 12 gives 4096. The third case uses the same
    // bytes as the first with code page 0 and expects the same text.
    const struct { int sectorShift; bool longReferences; juce::uint32 codePage; std::string name; } cases[] = {
        { 9, false, 1252, "J\xf6r \x80" },
        { 12, true, 65001, "J\xc3\xb6r \xe2\x82\xac" },
        { 12, false, 0, "J\xf6r \x80" },
    };

    for (auto& c : cases)
    {
        pkgtest::Package package { { { "ProductName", c.name }, { "Big", big }, { "Manufacturer", "" }, { "ProductVersion", "1.2.3" } },
                                   c.codePage, c.longReferences, c.sectorShift, {} };
        PropertyRows rows;
        SCOPED_TRACE (c.sectorShift);

        ASSERT_TRUE (read (pkgtest::build (package), rows).wasOk());
        ASSERT_EQ (rows.size(), 4u);
        // All three encodings of the name decode to the same text.
        EXPECT_EQ (rows[0].second, utf8 ("J\xc3\xb6r \xe2\x82\xac"));
        EXPECT_EQ (rows[1].second.length(), (int) big.size());
        // An empty value reads back as an empty string, not a missing row.
        EXPECT_EQ (rows[2].second, "");
        EXPECT_EQ (rows[3], std::make_pair (juce::String ("ProductVersion"), juce::String ("1.2.3")));
    }
}

TEST (InstallerDatabase, DecodesAStringThatManyCellsShareOnce)
{
    // Hostile: 2000 more rows of the Property table, and of the catalogue for another table,
    // whose every text cell names one string of a megabyte (number 4, after "Property",
    // "Value" and "ProductName").
    const std::string big (1 << 20, 'x');
    pkgtest::Package package;
    package.rows = { { "ProductName", "Jor" }, { big, big } };

    package.damage = [] (std::vector<Stream>& streams)
    {
        // Tables are stored column by column, two bytes a cell. rows is the table's size over its
        // column width. Each column's old cells are copied, then 2000 copies of that column's
        // value, low byte first. A two-column, three-row table of 12 bytes has rows = 12 / (2 * 2)
        // = 3, and each column grows from 6 bytes to 4006.
        auto addRows = [] (std::string& table, std::initializer_list<int> cells)    // of two bytes each
        {
            const auto rows = table.size() / (2 * cells.size());
            std::string grown;
            size_t column = 0;

            for (auto cell : cells)
            {
                grown += table.substr (2 * rows * column++, 2 * rows);

                for (int row = 0; row < 2000; ++row)
                    grown += { (char) cell, (char) (cell >> 8) };
            }

            table = grown;
        };

        // streams[2] is the column catalogue and streams[3] the Property table, as the failure
        // cases that remove or alter them show.
        addRows (streams[2].bytes, { 4, 0x8001, 4, 0x8d00 });   // table, number, name, type
        addRows (streams[3].bytes, { 4, 4 });
    };

    const auto bytes = pkgtest::build (package);
    PropertyRows rows;
    ASSERT_TRUE (read (bytes, rows).wasOk());
    // The 2 rows written plus the 2000 added.
    ASSERT_EQ (rows.size(), 2002u);
    EXPECT_EQ (rows[2001].second.length(), (int) big.size());
    // Equal character pointers show that the megabyte string was decoded once and shared, not
    // copied into every cell.
    EXPECT_TRUE (rows[1].first.getCharPointer() == rows[2001].second.getCharPointer());   // one text, not a copy a cell

    PackageProperties p;
    // The same bytes through the overload that reads from memory still give the real ProductName
    // of the first row.
    ASSERT_TRUE (readPackageProperties (bytes.data(), bytes.size(), p).wasOk());
    EXPECT_EQ (p.productName, "Jor");
}

TEST (InstallerDatabase, SaysWhyADamagedPackageCannotBeRead)
{
    pkgtest::Package good;
    good.rows = { { "ProductName", "Jor" } };
    const auto bytes = pkgtest::build (good);
    // Reads the two header fields the test calls fat and directory: where the sector table and the
    // directory begin.
    const auto fat = pkgtest::read32 (bytes, 76), directory = pkgtest::read32 (bytes, 48);
    // The header takes one 512-byte sector and directory entries are 128 bytes, so _StringData,
    // the third entry, starts here. With directory 1 that is 2 * 512 + 256 = 1280; its size is
    // patched at offset 120.
    const size_t dataEntry = (directory + 1) * 512 + 128 * 2;     // _StringData, after the root and _StringPool

    auto patched = [&] (size_t offset, juce::uint32 value)
    {
        auto changed = bytes;
        pkgtest::write32 (changed, offset, value);
        return changed;
    };

    auto damaged = [&] (std::function<void (std::vector<Stream>&)> damage)
    {
        auto package = good;
        package.damage = std::move (damage);
        return pkgtest::build (package);
    };

    const std::pair<std::string, std::string> cases[] = {
        { "hello", "is not a Windows Installer package (too short for one)" },
        { std::string (600, 'x'), "is not a Windows Installer package (no compound file signature)" },
        { bytes.substr (0, 1024), "is damaged: a chain of sectors points past the end of the file" },
        { patched (30, 0x6000a), "is damaged: its sectors would be 2^10 bytes, neither 512 nor 4096" },
        { patched ((fat + 1) * 512 + 4 * directory, directory), "is damaged: a chain of sectors goes round in circles" },
        { patched (dataEntry + 120, 1 << 20), "is damaged: a stream is larger than the file" },
        { patched (dataEntry + 120, 0x7fffffff), "is damaged: one of its streams is larger than any package's tables" },
        { damaged ([] (auto& s) { s.erase (s.begin()); }), "is not a Windows Installer package (it has no string pool)" },
        { damaged ([] (auto& s) { s[0].bytes[4] = '\x7f'; }), "is damaged: its string pool runs past its strings" },
        { damaged ([] (auto& s) { s[0].bytes.resize (12); s[0].bytes[8] = s[0].bytes[9] = 0; s[0].bytes[10] = 1; }),
          "is damaged: its string pool ends inside an entry" },
        { damaged ([] (auto& s) { s.erase (s.begin() + 2); }), "is damaged: it has no column catalogue" },
        { damaged ([] (auto& s) { s[2].bytes.back() = 0; }), "is damaged: its Property table has no text column Value" },
        { damaged ([] (auto& s) { s[3].bytes += 'x'; }), "is damaged: a table's size is not a whole number of rows" },
        { damaged ([] (auto& s) { s[3].bytes[0] = 99; }), "is damaged: a table refers to string 99 of 4" },
        { damaged ([] (auto& s) { s.pop_back(); }), "is damaged: it has no Property table" },
    };

    // Messages are compared whole, since the packer shows them to users as they are.
    for (auto& [input, message] : cases)
    {
        PropertyRows rows;
        EXPECT_EQ (read (input, rows).getErrorMessage().toStdString(), message);
    }
}

TEST (InstallerDatabase, DecodesTheCodePages)
{
    // Bytes that begin no character, and NUL bytes too, each become one replacement character, in
    // single- and multi-byte code pages alike.
    const struct { juce::uint32 codePage; std::string bytes; const char* expected; } cases[] = {
        { 1252, "J\xf6r \x80\x9f", "J\xc3\xb6r \xe2\x82\xac\xc5\xb8" },
        { 0, "\x80\xe9", "\xe2\x82\xac\xc3\xa9" },
        { 28591, "\x80\xe9", "\xc2\x80\xc3\xa9" },
        { 65001, "J\xc3\xb6r \xf0\x9f\x98\x80", "J\xc3\xb6r \xf0\x9f\x98\x80" },
        // A truncated sequence, a surrogate, an overlong '/': one U+FFFD per byte that begins no character.
        { 65001, "a\xc3(\xed\xa0\x80\xc0\xaf", "a\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { 1251, "ab\xe9", "ab\xd0\xb9" },
        { 932, "\x82\xa0\x82", "\xe3\x81\x82\xef\xbf\xbd" },         // a lead byte cut off at the end
        { 1250, "\x8a\xe8", "\xc5\xa0\xc4\x8d" },
        { 65001, std::string ("a\0b", 3), "a\xef\xbf\xbd" "b" },
        { 1252, std::string ("a\0b", 3), "a\xef\xbf\xbd" "b" },
    };

    for (auto& c : cases)
        EXPECT_EQ (decodeCodePage (c.bytes.data(), c.bytes.size(), c.codePage), utf8 (c.expected)) << c.codePage;

    // checkCodePage accepts a code page decodeCodePage handles and fails on a number that names
    // none.
    EXPECT_TRUE (checkCodePage (932).wasOk());
    EXPECT_TRUE (checkCodePage (12345).failed());
}
