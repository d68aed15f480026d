/*
 * Tests checkPackages and applyVerdict. checkPackages judges an --x86 and an --x64 package into
 * refusals and warnings; applyVerdict turns a verdict into a result under --force or not.
 * package() builds a SlottedPackage that passes every check: a readable summary, the platform
 * given, and the codes given. Each case then alters one thing through its change function. The
 * verdict is checked by the exact count of refusals and warnings and by the start of the first
 * line that matters.
 */
#include "PackageChecks.h"

#include <gtest/gtest.h>

namespace
{
    SlottedPackage package (const char* slot, const char* platform, const char* productCode, const char* upgradeCode)
    {
        SlottedPackage p { slot, {}, {} };
        // Drops the slot's leading "--", so "--x86" names its package "x86.msi".
        p.reading.name = juce::String (slot).substring (2) + ".msi";
        p.reading.properties.productCode = productCode;
        p.reading.properties.upgradeCode = upgradeCode;
        // A successful summary makes the platform readable unless a case changes that.
        p.facts.summary = juce::Result::ok();
        p.facts.platform = platform;
        return p;
    }

    juce::String joined (const juce::StringArray& lines)   { return lines.joinIntoString ("\n"); }
}

TEST (PackageChecks, RefusesWhatCannotInstallFromALauncherAndWarnsOfSlips)
{
    // When a package's database cannot be read, nothing else is judged of it. So two x64 platforms
    // give one refusal, not a platform refusal as well. UpgradeCodes that differ only in case
    // count as one product.
    const struct
    {
        const char* what;
        const char* x86Platform;
        const char* x64Platform;
        std::function<void (SlottedPackage&, SlottedPackage&)> change;
        int refusals, warnings;
        const char* words;      // in the first line: the first refusal, or else the first warning
    } cases[] = {
        { "each platform in its own slot", "Intel", "x64", {}, 0, 0, "" },
        { "the older name of x64", "Intel", "AMD64", {}, 0, 0, "" },
        { "x64 as --x86", "x64", "x64", {}, 1, 0, "--x86 package x86.msi is for the x64 platform, which no 32-bit Windows" },
        { "Arm64 as --x86", "Arm64", "x64", {}, 1, 0, "--x86 package x86.msi is for the Arm64 platform" },
        { "Intel64 as --x64", "Intel", "Intel64", {}, 1, 0, "--x64 package x64.msi is for the Intel64 platform, which the 64-bit slot cannot carry" },
        { "Arm as --x64", "Intel", "Arm", {}, 1, 0, "--x64 package x64.msi is for the Arm platform" },
        { "Intel as --x64", "Intel", "Intel", {}, 0, 1, "--x64 package x64.msi is for the Intel platform (32-bit)" },
        { "a platform of no name", "Intel", "", {}, 0, 1, "--x64 package x64.msi's platform cannot be read (its Template names none)" },
        { "an unknown platform", "Alpha", "x64", {}, 0, 1, "--x86 package x86.msi is for the Alpha platform, which jorpack does not know" },
        { "no Summary Information", "Intel", "x64",
          [] (auto& a, auto&) { a.facts.summary = juce::Result::fail ("it has no Summary Information"); }, 0, 1,
          "--x86 package x86.msi's platform cannot be read (it has no Summary Information)" },
        { "an external cabinet", "Intel", "x64", [] (auto&, auto& b) { b.facts.externalCabinets.add ("product.cab"); }, 1, 0,
          "--x64 package x64.msi names an external cabinet, product.cab, which msiexec would look for beside the package" },
        { "uncompressed files", "Intel", "x64",
          [] (auto& a, auto&) { a.facts.uncompressedFiles = 3; a.facts.firstUncompressedFile = "readme.txt"; }, 1, 0,
          "--x86 package x86.msi has 3 uncompressed file(s) outside its cabinets (readme.txt, ...)" },
        { "tables that cannot be read", "Intel", "x64",
          [] (auto& a, auto&) { a.facts.tables = juce::Result::fail ("is damaged: its Media table has no text column Cabinet"); }, 1, 0,
          "--x86 package x86.msi is damaged: its Media table has no text column Cabinet, so its cabinets" },
        { "no readable database: nothing else is judged of it", "x64", "x64",
          [] (auto& a, auto&) { a.reading.result = juce::Result::fail ("is damaged: its sectors would be 2^0 bytes"); }, 1, 0,
          "--x86 package x86.msi is damaged: its sectors would be 2^0 bytes, so it is no readable Windows Installer database" },
        { "two products", "Intel", "x64", [] (auto&, auto& b) { b.reading.properties.upgradeCode = "{B}"; }, 0, 1,
          "the packages have different UpgradeCodes, {A} and {B}: they are two different products" },
        { "one product in both slots", "Intel", "x64", [] (auto&, auto& b) { b.reading.properties.productCode = "{x86}"; }, 0, 1,
          "both packages have the ProductCode {x86}" },
        { "codes that differ in case only", "Intel", "x64", [] (auto&, auto& b) { b.reading.properties.upgradeCode = "{a}"; }, 0, 0, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both start with UpgradeCode {A} and distinct ProductCodes: one product with two builds,
        // which raises nothing.
        auto x86 = package ("--x86", c.x86Platform, "{x86}", "{A}");
        auto x64 = package ("--x64", c.x64Platform, "{x64}", "{A}");

        if (c.change)
            c.change (x86, x64);

        auto verdict = checkPackages (x86, x64);
        EXPECT_EQ (verdict.refusals.size(), c.refusals) << joined (verdict.refusals);
        EXPECT_EQ (verdict.warnings.size(), c.warnings) << joined (verdict.warnings);
        // Refusals are checked first when there are any, else warnings. With neither, [0] of an
        // empty StringArray is an empty string, which starts with the case's "".
        EXPECT_TRUE ((verdict.refusals.isEmpty() ? verdict.warnings : verdict.refusals)[0].startsWith (c.words));
    }
}

TEST (PackageChecks, ForceTurnsRefusalsIntoWarnings)
{
    const PackageVerdict verdict { { "--x86 package a.msi names an external cabinet, a.cab" }, { "a warning" } };
    juce::StringArray warnings;

    // Without force, the refusal becomes the error with a hint to use --force appended. Any
    // further refusals are not shown in this message.
    EXPECT_EQ (applyVerdict (verdict, false, warnings).getErrorMessage(),
               "--x86 package a.msi names an external cabinet, a.cab; use --force to bundle it anyway");
    // A refused verdict adds nothing to warnings, not even the verdict's own warning.
    EXPECT_TRUE (warnings.isEmpty());

    EXPECT_TRUE (applyVerdict (verdict, true, warnings).wasOk());
    // With force, each refusal gains "; bundled all the same (--force)" and is listed ahead of the
    // verdict's warnings.
    EXPECT_EQ (joined (warnings), "--x86 package a.msi names an external cabinet, a.cab; bundled all the same (--force)\na warning");
}
