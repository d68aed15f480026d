#include "InstallerCommandLine.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String package ("C:\\T\\mif1A2B.TMP\\Jor5_x64.msi");

    juce::String compose (const juce::String& line, const juce::String& programName)
    {
        return composeInstallerCommandLine (package, line, programName);
    }
}

TEST (InstallerCommandLine, PassesTheArgumentsOnExactlyAsTyped)
{
    EXPECT_EQ (compose ("\"C:\\dl\\setup.exe\" /qn /norestart", "C:\\dl\\setup.exe"),
               "msiexec /i \"C:\\T\\mif1A2B.TMP\\Jor5_x64.msi\" /qn /norestart");

    // Quotation marks and the spacing between arguments stay as they are.
    EXPECT_EQ (compose ("\"C:\\dl\\setup.exe\" /qn /l*v  \"C:\\a b\\log.txt\"", "C:\\dl\\setup.exe"),
               "msiexec /i \"" + package + "\" /qn /l*v  \"C:\\a b\\log.txt\"");

    // Several blanks after the program's name: all of them are passed on.
    EXPECT_EQ (compose ("setup.exe   /qn", "setup.exe"), "msiexec /i \"" + package + "\"   /qn");
}

TEST (InstallerCommandLine, FindsTheEndOfTheProgramName)
{
    EXPECT_EQ (compose ("\"C:\\dl\\setup.exe\"", "C:\\dl\\setup.exe"), "msiexec /i \"" + package + "\"");
    EXPECT_EQ (compose ("setup.exe", "setup.exe"), "msiexec /i \"" + package + "\"");

    // A program path with blanks in quotation marks: its blanks are not argument separators.
    EXPECT_EQ (compose ("\"C:\\Users\\Jane Doe\\Downloads\\setup.exe\" /qb", "C:\\Users\\Jane Doe\\Downloads\\setup.exe"),
               "msiexec /i \"" + package + "\" /qb");

    // Text glued to the closing quotation mark is not passed on; the next blank starts it.
    EXPECT_EQ (compose ("\"C:\\dl\\setup.exe\"extra /qn", "C:\\dl\\setup.exeextra"), "msiexec /i \"" + package + "\" /qn");

    // Only a tab after the name: the first blank later in the line starts what is passed on.
    EXPECT_EQ (compose ("setup.exe\t/qn /norestart", "setup.exe"), "msiexec /i \"" + package + "\" /norestart");
    EXPECT_EQ (compose ("setup.exe\t/qn", "setup.exe"), "msiexec /i \"" + package + "\"");
}

TEST (InstallerCommandLine, QuotesAPackagePathWithBlanks)
{
    EXPECT_EQ (composeInstallerCommandLine ("C:\\Users\\Jane Doe\\AppData\\Local\\Temp\\mif3.TMP\\Jor5_x86.msi",
                                            "setup.exe /qn", juce::String ("setup.exe")),
               "msiexec /i \"C:\\Users\\Jane Doe\\AppData\\Local\\Temp\\mif3.TMP\\Jor5_x86.msi\" /qn");
}

TEST (InstallerCommandLine, PassesNothingOnWhenTheLineCannotBeParsed)
{
    EXPECT_EQ (composeInstallerCommandLine (package, "\"C:\\a b\\setup.exe\" /qn", std::nullopt),
               "msiexec /i \"" + package + "\"");
}

TEST (InstallerCommandLine, OnlyTheNoUserInterfaceLevelsHideTheWindow)
{
    for (auto* arguments : { " /q", " /qn", " /QN", " -qn", " /qn+", " /Quiet", " -QUIET", " /norestart /qn /l*v x.log",
                             " \"/qn\"", "\t/qn" })
        EXPECT_TRUE (hidesProgressWindow (arguments)) << arguments;

    // The basic and reduced levels and /passive show progress; a property or a path that only
    // contains the letters is no option.
    for (auto* arguments : { "", " /qb", " /qb-", " /qr", " /qf", " /passive", " /qnx", " qn", " /l*v C:\\qn",
                             " PROP=\"a /qn b\"", " /qn-" })
        EXPECT_FALSE (hidesProgressWindow (arguments)) << arguments;
}

TEST (InstallerCommandLine, TheWindowFollowsTheArgumentsNotTheProgramName)
{
    EXPECT_FALSE (hidesProgressWindow (launcherArguments ("\"C:\\x -qn\\setup.exe\" /qb", "C:\\x -qn\\setup.exe")));
    EXPECT_FALSE (hidesProgressWindow (launcherArguments ("/qn", {})));
    EXPECT_TRUE (hidesProgressWindow (launcherArguments ("\"C:\\a b\\setup.exe\" /qn", "C:\\a b\\setup.exe")));
}
