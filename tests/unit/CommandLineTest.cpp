/*
 * Checks that CommandLine::parse takes the first word as the command, gives each option named in
 * the second list its value, whether it follows as the next word or after '=', and reports such an
 * option left without one.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

TEST (PackerCommandLine, SplitsCommandOptionsAndFiles)
{
    auto args = CommandLine::parse ({ "pack", "--x86", "a b.msi", "--x64=c.msi", "-o", "out.bin", "--force" },
                                    { "--x86", "--x64", "-o", "--level" });

    EXPECT_EQ (args.command, "pack");
    EXPECT_EQ (args.value ("--x86"), "a b.msi");
    EXPECT_EQ (args.value ("--x64"), "c.msi");
    EXPECT_EQ (args.value ("-o"), "out.bin");
    EXPECT_TRUE (args.has ("--force"));
    EXPECT_TRUE (args.error.isEmpty());

    auto listing = CommandLine::parse ({ "list", "payload.bin" }, { "-o" });
    EXPECT_EQ (listing.command, "list");
    // A word that follows no valued option is kept in positional.
    EXPECT_EQ (listing.positional, juce::StringArray ("payload.bin"));
}

TEST (PackerCommandLine, ReportsAnOptionWithoutItsValue)
{
    auto args = CommandLine::parse ({ "pack", "--x86" }, { "--x86" });
    EXPECT_EQ (args.error, "--x86 needs a value");
}
