/*
 * Checks two debug helpers. The formatter puts already converted text arguments in place of
 * printf-style directives in a wide format string. debugArgument turns numbers and wide strings
 * into that text.
 */
#include "DebugOutput.h"

#include <gtest/gtest.h>

TEST (DebugOutput, FormatsIntegersInFullAndWideStrings)
{
    using detail::formatDebugMessage;

    EXPECT_EQ (formatDebugMessage (L"byteswritten=%d but %d expected", { "-1", "157263360" }),
               "byteswritten=-1 but 157263360 expected");
    EXPECT_EQ (formatDebugMessage (L"error creating temp directory: %s", { juce::String (juce::CharPointer_UTF8 ("C:\\Users\\J\xc3\xb6rg D\\mif1.TMP")) }),
               juce::String (juce::CharPointer_UTF8 ("error creating temp directory: C:\\Users\\J\xc3\xb6rg D\\mif1.TMP")));
    // %% becomes a single percent sign and uses no argument.
    EXPECT_EQ (formatDebugMessage (L"100%% after %d\n", { "3" }), "100% after 3\n");

    // More directives than arguments: the extra ones stay as they are.
    EXPECT_EQ (formatDebugMessage (L"%d and %s", { "1" }), "1 and %s");
    // With no arguments, an unknown directive and a lone percent sign at the end are copied
    // unchanged.
    EXPECT_EQ (formatDebugMessage (L"%x %", {}), "%x %");
}

TEST (DebugOutput, ConvertsEveryArgumentType)
{
    // The largest 64-bit value and 4294967295 as unsigned long both come out in full decimal.
    EXPECT_EQ (detail::debugArgument ((juce::int64) 9223372036854775807LL), "9223372036854775807");
    EXPECT_EQ (detail::debugArgument ((unsigned long) 4294967295UL), "4294967295");
    EXPECT_EQ (detail::debugArgument (L"wide"), "wide");
}
