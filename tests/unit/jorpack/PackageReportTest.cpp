/*
 * Checks Sha256 against known digests, both whole and in pieces, and checks reportPackages and the
 * list command on payloads from writePayload. The report test compares each package's size and
 * hash with the bytes that went in, and reads properties where the package can be parsed. The last
 * test sends a package with control characters and a 1.6 million character name through the
 * command, once as JSON and once as plain text. It then checks how each output shows that name.
 */
#include "PackageReport.h"
#include "CommandTable.h"
#include "PackerCommands.h"
#include "PackageTestData.h"
#include "PayloadWriter.h"
#include "Sha256.h"

#include <gtest/gtest.h>

TEST (Sha256, KnownDigests)
{
    const std::pair<std::string, const char*> cases[] {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };

    for (auto& [text, digest] : cases)
    {
        // finish ends the hash and returns lowercase hex, which compares directly with the strings
        // above.
        Sha256 whole, inPieces;
        whole.add (text.data(), text.size());

        // Pieces that straddle the 64-byte blocks must not change the result.
        for (size_t at = 0; at < text.size(); at += 63)
            inPieces.add (text.data() + at, std::min<size_t> (63, text.size() - at));

        // The failure message shows only the input size, because the million-byte input would be
        // unreadable.
        EXPECT_EQ (whole.finish(), digest) << text.size();
        EXPECT_EQ (inPieces.finish(), digest) << text.size();
    }
}

TEST (PackageReport, HashesAndNamesBothPackagesOfAPayload)
{
    pkgtest::Package package;
    package.rows = { { "ProductName", "Jor Sample" }, { "ProductVersion", "1.2.3" } };
    // The 32-bit slot holds a real package with both properties set.
    const auto x86 = pkgtest::build (package);
    const auto x64 = std::string (5000, 'x');   // no package at all: its tables cannot be read

    juce::MemoryInputStream x86In (x86.data(), x86.size(), false), x64In (x64.data(), x64.size(), false);
    juce::MemoryOutputStream payload;
    ASSERT_TRUE (writePayload (x86In, x64In, payload, 6).wasOk());

    PayloadSummary summary;
    std::array<PackageReport, 2> packages;
    // The reports come back in slot order, x86 first, which the loop below relies on; the stored
    // checksum must match.
    ASSERT_TRUE (reportPackages (PayloadSource { { payload.getData(), payload.getDataSize() }, {}, 1 }, {}, summary, packages).wasOk());
    ASSERT_TRUE (summary.checksumMatches);

    // Size and SHA-256 are taken from the package bytes as they went in, and are given even for
    // the slot whose tables cannot be read.
    for (auto [report, bytes] : { std::pair { &packages[0], &x86 }, { &packages[1], &x64 } })
    {
        Sha256 expected;
        expected.add (bytes->data(), bytes->size());
        EXPECT_EQ (report->size, (juce::int64) bytes->size());
        EXPECT_EQ (report->sha256, expected.finish());
    }

    EXPECT_TRUE (packages[0].tables.wasOk()) << packages[0].tables.getErrorMessage();
    EXPECT_EQ (packages[0].properties.productName, "Jor Sample");
    EXPECT_EQ (packages[0].properties.productVersion, "1.2.3");
    // Only the tables result of the unreadable slot fails, while its size and hash still stand.
    EXPECT_TRUE (packages[1].tables.failed());
}

TEST (PackageReport, ListsHostileTextWholeInJsonAndHarmlessInPlainText)
{
    // A megabyte and a half of name, led by what would retitle a terminal and forge a line.
    const std::string lead ("\x1b]0;owned\x07\r\nProductCode:        {forged}\n");
    pkgtest::Package package;
    package.codePage = 65001;
    package.longReferences = true;
    package.rows = { { "ProductName", lead + std::string (1600000, 'n') }, { "Manufacturer", "Bell\x07" } };

    juce::TemporaryFile payloadFile (".bin");
    const auto x86 = pkgtest::build (package);
    {
        // Both slots get the same package, so each JSON check below may read from either slot.
        juce::MemoryInputStream x86In (x86.data(), x86.size(), false), x64In (x86.data(), x86.size(), false);
        juce::FileOutputStream out (payloadFile.getFile());
        ASSERT_TRUE (writePayload (x86In, x64In, out, 1).wasOk());
    }

    auto run = [&] (juce::StringArray arguments)
    {
        // Entry 2 of the command table is named list here; the payload file is always added as the
        // last argument.
        auto& list = PackerCommands::commands()[2];
        arguments.add (payloadFile.getFile().getFullPathName());
        testing::internal::CaptureStdout();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (list.run (CommandLine::parse (arguments, list.syntax)).wasOk());
        // The whole run, including the 1.6 million character name, must take less than 3000 ms.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 3000.0);
        return juce::String::fromUTF8 (testing::internal::GetCapturedStdout().c_str());
    };

    juce::var json;
    ASSERT_TRUE (juce::JSON::parse (run ({ "--json" }), json).wasOk());
    // JSON keeps the value whole, with its escape and control characters and its full length.
    EXPECT_EQ (json["packages"]["x64"]["ProductName"].toString(), juce::String::fromUTF8 (lead.c_str()) + juce::String::repeatedString ("n", 1600000));
    EXPECT_EQ (json["packages"]["x86"]["Manufacturer"].toString(), juce::String ("Bell") + juce::String::charToString (7));
    // A bare payload file produces no launcher entry.
    EXPECT_TRUE (json["launcher"].isVoid());

    const auto plain = run ({});
    // The plain text output contains no escape, carriage return or bell character.
    EXPECT_FALSE (plain.containsAnyOf (juce::String::charToString (0x1b) + "\r\x07"));
    // The forged text must not appear as a line of its own in the listing.
    EXPECT_EQ (juce::StringArray::fromLines (plain).indexOf ("  ProductCode:        {forged}"), -1);
}
