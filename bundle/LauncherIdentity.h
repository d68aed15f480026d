#pragma once

#include "IconResource.h"
#include "InstallerDatabase.h"
#include "PeResources.h"

#include <deque>

/** What a launcher says about the product it installs. Empty text keeps the stub's own. */
struct LauncherIdentity
{
    juce::String productName, productVersion, company;
    juce::String fileDescription;       // empty: "<productName> Setup" when there is a product name
    juce::String originalFilename;      // the launcher's file name, such as "Setup.exe"
    std::vector<IconImage> icon;        // from readIconFile; none: the stub's icon stays
    std::optional<juce::String> title, message;
};

/** A stub's resources with an identity applied, and the bytes of those that changed. It
    cannot be copied, so the resources' data stays where they point while it lives.
*/
struct IdentityResources
{
    IdentityResources() = default;
    IdentityResources (IdentityResources&&) = default;
    IdentityResources& operator= (IdentityResources&&) = default;

    std::vector<PeResource> resources;
    std::deque<juce::MemoryBlock> ownedBytes;

    /** Lines for the user that do not stop the bundle: a version that is not numeric, a
        stub's version information or string table that could not be read and was rewritten.
    */
    juce::StringArray warnings;

    /** Keeps the bytes, and adds a resource of them in that place (type, name, language). */
    void add (const PeResource& place, juce::MemoryBlock bytes);
};

/** The stub's resources with the identity written into them:

    - the version information (RT_VERSION) rebuilt from the stub's, with ProductName,
      FileDescription, CompanyName (and LegalCopyright), ProductVersion and FileVersion
      (strings and fixed numbers), OriginalFilename and InternalName from the identity;
      unchanged when the identity has none of these;
    - with an icon: the icon group IDR_MAINFRAME replaced, with its old images dropped (unless
      another group uses them) and the new ones under ids no other image has;
    - with a title or message: string table block 1 replaced or added, language neutral,
      keeping its other strings, with the default for whichever of the two is not given.

    Every other resource is untouched. Fails when a text is too long for its resource or the
    icon has more images than ids are left; a stub's version information or string table that
    cannot be read is written anew, with a warning in result.
*/
juce::Result applyIdentity (const std::vector<PeResource>& stub, const LauncherIdentity& identity, IdentityResources& result);

//==============================================================================
/** What reading one of the launcher's packages gave. */
struct PackageReading
{
    juce::String name;                          // for messages: the package's file name
    juce::Result result = juce::Result::ok();   // from readPackageProperties
    PackageProperties properties;
};

/** The launcher's product name, version and company from its two packages: the 64-bit
    package's, with one warning when the two disagree on name or version. A package whose
    tables could not be read is left out without a word (the package checks have said why),
    one whose text is too long for the version information with a warning that names its
    slot; when neither package serves, the identity is empty, the stub's values stay, and
    the warnings say so.
*/
LauncherIdentity identityFromPackages (const PackageReading& x86, const PackageReading& x64, juce::StringArray& warnings);
