/*
 * Judges the two packages given to bundle and decides whether they may be bundled. checkPackages
 * runs the same content and platform checks on each slot, then compares the two products, and
 * gathers refusals and warnings in a PackageVerdict. applyVerdict then turns that verdict into a
 * failure or into warnings, depending on force. readSlottedPackage fills each SlottedPackage
 * beforehand and rewinds its file. Every message begins with a "who" phrase made of the slot and
 * the package name.
 */
#include "PackageChecks.h"

namespace
{
    // Matching ignores case, so "x64" and "X64" count as the same platform.
    bool isOneOf (const juce::String& platform, std::initializer_list<const char*> names)
    {
        for (auto name : names)
            if (platform.equalsIgnoreCase (name))
                return true;

        return false;
    }

    /** What stops one package from installing, whatever its slot. */
    void checkContents (const SlottedPackage& p, const juce::String& who, PackageVerdict& verdict)
    {
        // A package whose Property table could not be read gets this one refusal and no other
        // content check. The suffix is added unless the reason already says that the file is not a
        // Windows Installer package.
        if (p.reading.result.failed())
        {
            const auto why = p.reading.result.getErrorMessage();
            verdict.refusals.add (who + " " + why + (why.startsWith ("is not a Windows Installer package") ? ""
                                                                : ", so it is no readable Windows Installer database"));
            return;
        }

        // Unreadable tables are refused, but the cabinet and file checks below still run on
        // whatever facts were gathered.
        if (p.facts.tables.failed())
            verdict.refusals.add (who + " " + p.facts.tables.getErrorMessage() + ", so its cabinets and files cannot be checked");

        // The launcher runs the package from a folder of its own, where nothing lies beside it.
        if (! p.facts.externalCabinets.isEmpty())
            verdict.refusals.add (who + " names an external cabinet, " + p.facts.externalCabinets[0]
                                  + ", which msiexec would look for beside the package");

        // For example, 3 uncompressed files with a.dll first give "has 3 uncompressed file(s)
        // outside its cabinets (a.dll, ...)".
        if (p.facts.uncompressedFiles > 0)
            verdict.refusals.add (who + " has " + juce::String (p.facts.uncompressedFiles) + " uncompressed file(s) outside its cabinets ("
                                  + p.facts.firstUncompressedFile + (p.facts.uncompressedFiles > 1 ? ", ...)" : ")")
                                  + ", which msiexec would look for beside the package");
    }

    // The branches are tried in order. An unreadable platform warns. A 64-bit platform in the
    // 32-bit slot is refused. In the 64-bit slot, Intel64, Arm64 or Arm is refused and Intel
    // warns. Any other name outside Intel, x64 and AMD64 warns as unknown. x64 or AMD64 in the
    // 64-bit slot, and Intel in the 32-bit slot, pass silently.
    void checkPlatform (const SlottedPackage& p, const juce::String& who, bool is64BitSlot, PackageVerdict& verdict)
    {
        if (p.reading.result.failed())
            return;

        const auto& platform = p.facts.platform;
        const auto named = who + " is for the " + platform + " platform";

        if (p.facts.summary.failed() || platform.isEmpty())
            verdict.warnings.add (who + "'s platform cannot be read ("
                                  + (p.facts.summary.failed() ? p.facts.summary.getErrorMessage() : "its Template names none")
                                  + "), so it is not checked against the " + (is64BitSlot ? "64" : "32") + "-bit slot");
        else if (! is64BitSlot && isOneOf (platform, { "x64", "AMD64", "Intel64", "Arm64", "Arm" }))
            verdict.refusals.add (named + ", which no 32-bit Windows can install");
        else if (is64BitSlot && isOneOf (platform, { "Intel64", "Arm64", "Arm" }))
            verdict.refusals.add (named + ", which the 64-bit slot cannot carry: it is for x64 Windows (ARM64 Windows runs it too)");
        else if (is64BitSlot && isOneOf (platform, { "Intel" }))
            verdict.warnings.add (named + " (32-bit): 64-bit Windows gets the 32-bit product");
        else if (! isOneOf (platform, { "Intel", "x64", "AMD64" }))
            verdict.warnings.add (named + ", which jorpack does not know, so it is not checked against its slot");
    }
}

// Both slots are checked even when one fails, so every refusal is listed. The comparison between
// the two packages needs both Property tables read.
PackageVerdict checkPackages (const SlottedPackage& x86, const SlottedPackage& x64)
{
    PackageVerdict verdict;

    for (auto* p : { &x86, &x64 })
    {
        const auto who = p->slot + " package " + p->reading.name;
        checkContents (*p, who, verdict);
        checkPlatform (*p, who, p == &x64, verdict);
    }

    if (x86.reading.result.failed() || x64.reading.result.failed())
        return verdict;

    const auto& a = x86.reading.properties;
    const auto& b = x64.reading.properties;

    // UpgradeCodes are compared only when both are present, ignoring case.
    if (a.upgradeCode.isNotEmpty() && b.upgradeCode.isNotEmpty() && ! a.upgradeCode.equalsIgnoreCase (b.upgradeCode))
        verdict.warnings.add ("the packages have different UpgradeCodes, " + a.upgradeCode + " and " + b.upgradeCode
                              + ": they are two different products");

    // A non-empty a.productCode that equals b's implies b's is non-empty too, so one emptiness
    // test suffices.
    if (a.productCode.isNotEmpty() && a.productCode.equalsIgnoreCase (b.productCode))
        verdict.warnings.add ("both packages have the ProductCode " + a.productCode
                              + ": Windows Installer takes them for one and the same product");

    return verdict;
}

// Without force, only the first refusal is returned and nothing is added to warnings. With force,
// each refusal is marked and appended first, followed by the verdict's warnings. warnings is
// appended to and never cleared.
juce::Result applyVerdict (const PackageVerdict& verdict, bool force, juce::StringArray& warnings)
{
    if (! force && ! verdict.refusals.isEmpty())
        return juce::Result::fail (verdict.refusals[0] + "; use --force to bundle it anyway");

    for (auto& refusal : verdict.refusals)
        warnings.add (refusal + "; bundled all the same (--force)");

    warnings.addArray (verdict.warnings);
    return juce::Result::ok();
}

// Facts are read whenever the stream itself is still sound, even if the properties failed. The
// result reflects only the file's status, so bytes that are not a valid package still return ok
// here.
juce::Result readSlottedPackage (InputFile& file, SlottedPackage& package)
{
    package.reading.result = readPackageProperties (file, package.reading.properties);

    // A file that is no compound file fails the reading of its properties already.
    if (file.status().wasOk() && file.setPosition (0))
        readPackageFacts (file, package.facts);

    // The file is rewound even after a failed facts read, and a failed seek shows in the returned
    // status.
    file.setPosition (0);
    return file.status();
}
