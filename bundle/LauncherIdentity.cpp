/*
 * Writes a launcher's identity into a copy of a stub's resource list and picks that identity from
 * two package readings. applyIdentity copies the stub's resources into result, then runs the
 * version, icon and window-text steps in that order on the same IdentityResources; the first step
 * that fails ends the call. Each step builds its new bytes first and only then removes the old
 * resources, handing the new bytes to add, which keeps them in ownedBytes so each PeResource's
 * data pointer has storage behind it. Stub data that cannot be read becomes a warning and is
 * rebuilt from scratch. identityFromPackages prefers the 64-bit package and reports disagreements
 * and overlong texts as warnings.
 */
#include "LauncherIdentity.h"
#include "StringTableResource.h"
#include "VersionResource.h"

#include <set>
#include <tuple>

namespace
{
    // A named type never matches a numeric one, even if its number field happens to be equal.
    bool isType (const PeResource& r, juce::uint32 type) noexcept     { return ! r.type.named && r.type.number == type; }

    // Only type, name and language are set; add fills in data and size from the bytes it keeps.
    PeResource place (juce::uint32 type, ResourceId name, juce::uint32 language)
    {
        PeResource r;
        r.type = ResourceId::of (type);
        r.name = std::move (name);
        r.language = ResourceId::of (language);
        return r;
    }

    /** The first resource of that type and name, in the language given if there is one. */
    std::optional<PeResource> find (const std::vector<PeResource>& resources, juce::uint32 type, const ResourceId& name,
                                    juce::uint32 preferredLanguage)
    {
        // Returns at the first exact language match; otherwise the first match of any language.
        // For example, with languages 1033 then 0 and preferred 0, the second one is returned.
        std::optional<PeResource> found;

        for (auto& r : resources)
        {
            if (! isType (r, type) || ! (r.name == name))
                continue;

            if (r.language == ResourceId::of (preferredLanguage))
                return r;

            if (! found)
                found = r;
        }

        return found;
    }

    template <typename Predicate>
    void removeIf (std::vector<PeResource>& resources, Predicate&& predicate)
    {
        resources.erase (std::remove_if (resources.begin(), resources.end(), predicate), resources.end());
    }

    //==============================================================================
    juce::Result applyVersion (const LauncherIdentity& id, IdentityResources& result)
    {
        // The title, message and icon play no part here, so an identity with only those leaves the
        // version resource exactly as the stub had it.
        if (id.productName.isEmpty() && id.productVersion.isEmpty() && id.company.isEmpty()
             && id.fileDescription.isEmpty() && id.originalFilename.isEmpty())
            return juce::Result::ok();

        auto& resources = result.resources;
        // The place used when the stub has no version resource: name 1, language 0.
        auto where = place (VersionInfo::resourceType, ResourceId::of (1), 0);
        VersionInfo info;

        // The rebuilt resource takes the stub's name and language, and starts from its parsed
        // fields.
        if (auto stubs = find (resources, VersionInfo::resourceType, ResourceId::of (1), 0))
        {
            where = *stubs;

            if (auto r = readVersionResource (stubs->data, (size_t) stubs->size, info); r.failed())
            {
                result.warnings.add ("the stub's version information " + r.getErrorMessage() + "; it is written anew");
                // Cleared so that fields read before the failure do not leak into the rewritten
                // resource.
                info = {};
            }
        }

        // For example, product name "Foo" and no file description give "Foo Setup"; with both
        // empty, FileDescription keeps the stub's value.
        const auto description = id.fileDescription.isNotEmpty() ? id.fileDescription
                                                                 : id.productName.isNotEmpty() ? id.productName + " Setup" : juce::String();
        if (id.productName.isNotEmpty())    info.set ("ProductName", id.productName);
        if (description.isNotEmpty())       info.set ("FileDescription", description);

        if (id.company.isNotEmpty())
        {
            info.set ("CompanyName", id.company);
            info.set ("LegalCopyright", "Copyright (C) " + id.company);
        }

        if (id.originalFilename.isNotEmpty())
        {
            info.set ("OriginalFilename", id.originalFilename);
            // "Setup.exe" gives "Setup" and "a.b.exe" gives "a.b"; a name with no dot is used
            // whole.
            info.set ("InternalName", id.originalFilename.containsChar ('.') ? id.originalFilename.upToLastOccurrenceOf (".", false, false)
                                                                             : id.originalFilename);
        }

        if (id.productVersion.isNotEmpty())
        {
            VersionNumbers numbers;

            // Parsing failure only warns: both strings still carry the text as given, and numbers
            // is assigned either way.
            if (auto r = parseVersionNumbers (id.productVersion, numbers); r.failed())
                result.warnings.add (r.getErrorMessage() + ": the launcher's version numbers are 0.0.0.0");

            info.set ("ProductVersion", id.productVersion);
            info.set ("FileVersion", id.productVersion);
            info.fileVersion = info.productVersion = numbers;
        }

        juce::MemoryBlock bytes;

        if (auto r = buildVersionResource (info, bytes); r.failed())
            return r;

        // Removes every version resource of any name and language, so the lookup can only find the
        // rebuilt one. This happens after a successful build, so a build failure leaves resources
        // unchanged.
        removeIf (resources, [] (const PeResource& r) { return isType (r, VersionInfo::resourceType); });
        result.add (where, std::move (bytes));
        return juce::Result::ok();
    }

    juce::Result applyIcon (const std::vector<IconImage>& images, IdentityResources& result)
    {
        if (images.empty())
            return juce::Result::ok();

        auto& resources = result.resources;
        // replaced collects image ids of IDR_MAINFRAME groups, shared those of every other group,
        // and used those still present after removal.
        const auto mainIcon = ResourceId::of (u"IDR_MAINFRAME");
        std::optional<juce::uint32> language;
        std::set<juce::uint32> replaced, shared, used;

        for (auto& r : resources)
        {
            std::vector<juce::uint16> ids;

            if (! isType (r, IconResource::groupType))
                continue;

            const bool main = r.name == mainIcon;

            // Only a damaged main group is reported; other groups that fail to read are passed
            // over silently.
            if (readIconGroup (r.data, (size_t) r.size, ids).failed() && main)
                result.warnings.add ("the stub's icon group is damaged; it is replaced, and its images are left in place");

            // The new icon takes the language of the first numerically tagged main group, or 0
            // when there is none.
            if (main && ! language && ! r.language.named)
                language = r.language.number;

            (main ? replaced : shared).insert (ids.begin(), ids.end());
        }

        // Drops every IDR_MAINFRAME group in any language, and each numeric image only that group
        // referred to.
        removeIf (resources, [&] (const PeResource& r)
        {
            if (isType (r, IconResource::groupType))
                return r.name == mainIcon;

            return isType (r, IconResource::imageType) && ! r.name.named && replaced.count (r.name.number) != 0
                    && shared.count (r.name.number) == 0;
        });

        for (auto& r : resources)
            if (isType (r, IconResource::imageType) && ! r.name.named)
                used.insert (r.name.number);

        std::vector<juce::uint16> ids;

        // Takes the lowest free ids in turn. For example, with used {1, 2, 5} and three images,
        // the ids are 3, 4 and 6. The search fails once it passes 0xffff.
        for (juce::uint32 next = 1; ids.size() < images.size(); ++next)
        {
            if (next > 0xffff || images.size() > 0xffff)
                return juce::Result::fail ("the icon has more images than a program can hold");

            if (used.count (next) == 0)
                ids.push_back ((juce::uint16) next);
        }

        // Image i goes under ids[i], the same pairing buildIconGroup receives, so the group points
        // at these resources.
        for (size_t i = 0; i < images.size(); ++i)
            result.add (place (IconResource::imageType, ResourceId::of (ids[i]), language.value_or (0)),
                        juce::MemoryBlock (images[i].data, images[i].size));

        result.add (place (IconResource::groupType, mainIcon, language.value_or (0)), buildIconGroup (images, ids));
        return juce::Result::ok();
    }

    juce::Result applyWindowText (const LauncherIdentity& id, IdentityResources& result)
    {
        namespace S = StringTableResource;

        // A title or message that is present but empty still counts and is written.
        if (! id.title && ! id.message)
            return juce::Result::ok();

        auto& resources = result.resources;
        StringTableBlock strings;

        // An exact match in windowLanguage wins, but a block in another language still supplies
        // the strings to keep.
        if (auto stubs = find (resources, S::type, ResourceId::of (S::windowBlock), S::windowLanguage))
        {
            if (auto r = decodeStringTableBlock (stubs->data, (size_t) stubs->size, strings); r.failed())
            {
                result.warnings.add ("the stub's string table " + r.getErrorMessage() + "; it is written anew");
                strings = {};
            }
        }

        // A given value wins even when empty; otherwise the stub's non-empty string stays, and
        // failing that the default is used.
        strings[S::titleId] = id.title.value_or (strings[S::titleId].isNotEmpty() ? strings[S::titleId] : S::defaultTitle);
        strings[S::messageId] = id.message.value_or (strings[S::messageId].isNotEmpty() ? strings[S::messageId] : S::defaultMessage);
        juce::MemoryBlock bytes;

        if (auto r = encodeStringTableBlock (strings, bytes); r.failed())
            return r;

        // Any other language of the block could win over ours when the launcher looks it up.
        removeIf (resources, [] (const PeResource& r) { return isType (r, S::type) && r.name == ResourceId::of (S::windowBlock); });
        result.add (place (S::type, ResourceId::of (S::windowBlock), S::windowLanguage), std::move (bytes));
        return juce::Result::ok();
    }
}

//==============================================================================
void IdentityResources::add (const PeResource& where, juce::MemoryBlock bytes)
{
    jassert (bytes.getSize() > 0);     // a resource without data is one that the writer appends itself
    // A deque's push_back leaves earlier elements where they are, so pointers already handed to
    // earlier resources stay valid.
    ownedBytes.push_back (std::move (bytes));
    auto r = where;
    r.data = ownedBytes.back().getData();
    r.size = ownedBytes.back().getSize();
    resources.push_back (r);
}

juce::Result applyIdentity (const std::vector<PeResource>& stub, const LauncherIdentity& identity, IdentityResources& result)
{
    // Reset first, so warnings and owned bytes from an earlier call do not survive.
    result = {};
    result.resources = stub;

    if (auto r = applyVersion (identity, result); r.failed())
        return r;

    if (auto r = applyIcon (identity.icon, result); r.failed())
        return r;

    return applyWindowText (identity, result);
}

LauncherIdentity identityFromPackages (const PackageReading& x86, const PackageReading& x64, juce::StringArray& warnings)
{
    // A package's text too long for the version information is that package's fault, not
    // the stub's that would have to hold it.
    auto usable = [] (const PackageReading& p)
    {
        // The length checks apply only to a reading that succeeded; a failed reading passes its
        // own result through unchanged.
        for (auto [field, value] : { std::pair { "ProductName", &p.properties.productName }, { "ProductVersion", &p.properties.productVersion },
                                     { "Manufacturer", &p.properties.manufacturer } })
            if (p.result.wasOk() && value->length() > VersionInfo::longestText)
                return juce::Result::fail ("has a " + juce::String (field) + " of " + juce::String (value->length())
                                           + " characters, more than the " + juce::String (VersionInfo::longestText)
                                           + " that version information takes");
        return p.result;
    };

    const auto x86Result = usable (x86), x64Result = usable (x64);
    // The 64-bit package is preferred whenever it is usable; otherwise the 32-bit one, otherwise
    // nothing.
    const auto* chosen = x64Result.wasOk() ? &x64 : x86Result.wasOk() ? &x86 : nullptr;
    auto describe = [] (const PackageReading& p) { return p.name + " is \"" + p.properties.productName + "\" " + p.properties.productVersion; };

    const auto consequence = chosen != nullptr ? "the launcher takes its name and version from " + chosen->name
                                               : juce::String ("the launcher keeps the stub's name and version");

    // Why a package cannot be read at all has been said by the package checks already.
    for (auto [p, result, slot] : { std::tuple { &x86, &x86Result, "--x86" }, { &x64, &x64Result, "--x64" } })
        if (result->failed() && p->result.wasOk())
            warnings.add (juce::String (slot) + " package " + p->name + " " + result->getErrorMessage() + "; " + consequence);

    // This fires only when both reads failed; a package that read but had overlong text was
    // already reported by the loop above.
    if (x86.result.failed() && x64.result.failed())
        warnings.add ("neither package can be read; " + consequence);

    // Disagreement is reported only when both packages are usable, since otherwise only one of
    // them supplies the identity.
    if (x86Result.wasOk() && x64Result.wasOk()
         && (x86.properties.productName != x64.properties.productName || x86.properties.productVersion != x64.properties.productVersion))
        warnings.add ("the packages disagree: " + describe (x86) + ", " + describe (x64) + "; the launcher takes the 64-bit package's");

    LauncherIdentity identity;

    // With no chosen package the identity stays empty, so applyVersion leaves the stub's version
    // information untouched.
    if (chosen != nullptr)
    {
        identity.productName = chosen->properties.productName;
        identity.productVersion = chosen->properties.productVersion;
        identity.company = chosen->properties.manufacturer;
    }

    return identity;
}
