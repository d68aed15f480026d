#pragma once

#include "FileAccess.h"
#include "LauncherIdentity.h"
#include "PackageFacts.h"

/** One of the two packages that bundle is given, as it was read. */
struct SlottedPackage
{
    juce::String slot;          // "--x86" or "--x64"
    PackageReading reading;     // its name, and whether its Property table could be read
    PackageFacts facts;
};

/** What bundle makes of its packages: lines that stop it (unless --force makes them
    warnings), and lines that it says once the launcher is written.
*/
struct PackageVerdict
{
    juce::StringArray refusals, warnings;
};

/** Refuses what cannot install from a launcher's fresh folder, which holds the package
    alone: a package that is not a readable database, one that needs a cabinet or files
    beside it, and one for a processor its slot's Windows does not have. Warns about a
    32-bit package in the 64-bit slot, a platform that cannot be read, and two packages
    that are different products (UpgradeCodes) or the same one (ProductCodes).
*/
PackageVerdict checkPackages (const SlottedPackage& x86, const SlottedPackage& x64);

/** What the user's --force makes of a verdict: without it, the first refusal as the
    command's one line; with it, every refusal among the warnings that follow it.
*/
juce::Result applyVerdict (const PackageVerdict& verdict, bool force, juce::StringArray& warnings);

/** Reads a package's Property table and its facts from the start of the file, and leaves
    it there. Fails only when the file itself cannot be read; what its bytes are is for
    checkPackages to judge.
*/
juce::Result readSlottedPackage (InputFile& file, SlottedPackage& package);
