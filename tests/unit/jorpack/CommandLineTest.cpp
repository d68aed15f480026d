/*
 * Exercises CommandLine::parse against one small command syntax. It covers how options, aliases,
 * values, flags and file names are told apart, which inputs are refused with which message, and
 * how arguments marked as malformed are reported. All three tests share the syntax and copy it
 * where a different file count is needed.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

namespace
{
    // Each option gives its name, an alias or none, and whether it takes a value; -o and --output
    // are one option. After the options come the fewest and most file names, the message for too
    // few, and the usage text.
    const CommandSyntax syntax { "test", { { "--x86", {}, true }, { "-o", "--output", true }, { "--force", {}, false } },
                             0, 1, "name a file", "Usage: jorpack test\n" };
}

TEST (PackerCommandLine, SplitsOptionsFlagsAndFiles)
{
    // A value can follow its option after = and may contain spaces. A value given under the alias
    // --output is still found under -o.
    auto args = CommandLine::parse ({ "--x86=a b.msi", "--output", "out.bin", "--force", "in.bin" }, syntax);

    EXPECT_TRUE (args.error.isEmpty()) << args.error;
    EXPECT_EQ (args.value ("--x86"), "a b.msi");
    EXPECT_EQ (args.value ("-o"), "out.bin");
    EXPECT_TRUE (args.has ("--force"));
    EXPECT_EQ (args.files, juce::StringArray ("in.bin"));

    // A lone - is taken as the value of -o. -- ends the options, so the --force after it is a file
    // name and not the flag.
    auto dashed = CommandLine::parse ({ "-o", "-", "--", "--force" }, syntax);
    EXPECT_TRUE (dashed.error.isEmpty()) << dashed.error;
    EXPECT_EQ (dashed.value ("-o"), "-");
    EXPECT_EQ (dashed.files, juce::StringArray ("--force"));
    EXPECT_FALSE (dashed.has ("--force"));

    // --help sets wantsHelp even when an unknown option follows it.
    EXPECT_TRUE (CommandLine::parse ({ "--help", "--levle" }, syntax).wantsHelp);
}

TEST (PackerCommandLine, RefusesWhatTheCommandDoesNotTake)
{
    // The error for an option given twice names the form used the second time, as the -o then
    // --output case shows.
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { "--levle", "9" },                   "unknown option --levle" },
        { { "--x86", "a", "--x86=b" },          "--x86 is given twice" },
        { { "-o", "a", "--output", "b" },       "--output is given twice" },
        { { "--x86" },                          "--x86 needs a value" },
        { { "--force=yes" },                    "--force takes no value" },
        { { "a.bin", "b.bin" },                 "unexpected argument 'b.bin'" },
    };

    for (auto& [arguments, error] : cases)
        EXPECT_EQ (CommandLine::parse (arguments, syntax).error, error) << arguments.joinIntoString (" ");

    // A copy that needs one file; with no file given, the syntax's own message becomes the error.
    auto needsOne = syntax;
    needsOne.minFiles = 1;
    EXPECT_EQ (CommandLine::parse ({ "--force" }, needsOne).error, "name a file");
}

TEST (PackerCommandLine, RefusesTextThatIsNotWellFormed)
{
    const std::pair<const char*, bool> utf8[] = {
        { "Caf\xc3\xa9 \xf0\x9f\x98\x80", true }, { "A\x80" "B", false }, { "Setup\xc0\x80Hidden", false },
        { "\xe0\x80\xaf", false }, { "X\xed\xa0\x80Y", false }, { "\xf4\x90\x80\x80", false },
        { "\xff\xfe", false }, { "\xe2\x82", false },
    };

    for (auto& [text, valid] : utf8)
        EXPECT_EQ (isWellFormedUtf8 (text), valid) << text;

    // Zero-terminated UTF-16 arrays: a correctly ordered pair, a low surrogate alone at the start,
    // and a high surrogate with nothing after it.
    const char16_t paired[] = { 'a', 0xd83d, 0xde00, 0 }, lowAlone[] = { 0xdc00, 'a', 0 }, highLast[] = { 'a', 0xd800, 0 };
    EXPECT_TRUE (isWellFormedUtf16 (paired));
    EXPECT_FALSE (isWellFormedUtf16 (lowAlone));
    EXPECT_FALSE (isWellFormedUtf16 (highLast));

    // The third argument to parse marks, for each argument, text that arrived malformed. Flag 1
    // marks a, the value of --x86, and the error names the option. Flag 2 marks --force itself,
    // and flag 3 marks the file name.
    const std::pair<std::vector<bool>, const char*> cases[] = {
        { { false, true, false, false },  "--x86 is not valid text (UTF-8 without NUL or overlong forms)" },
        { { false, false, true, false },  "--force is not valid text (UTF-8 without NUL or overlong forms)" },
        { { false, false, false, true },  "the file name is not valid text (UTF-8 without NUL or overlong forms)" },
    };

    for (auto& [malformed, error] : cases)
        EXPECT_EQ (CommandLine::parse ({ "--x86", "a", "--force", "in.bin" }, syntax, malformed).error, error);
}
