/*
 * Tests two things. First, that applyIdentity rewrites a stub's version information, main icon
 * group with its images, and string table from a LauncherIdentity, and passes the other resources
 * through untouched. Second, that identityFromPackages chooses a name and version from two package
 * readings. Stub builds a fixed resource list whose bytes live in a deque, so every PeResource
 * pointer stays valid while more are added. Each result is read back with the same format readers
 * the packer uses and compared with the identity's fields. ofType picks a result's resources of
 * one type.
 */
#include "LauncherIdentity.h"
#include "StringTableResource.h"
#include "VersionResource.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace
{
    // Non-ASCII literals go through fromUTF8 so their bytes are read as UTF-8.
    juce::String utf8 (const char* text)    { return juce::String::fromUTF8 (text); }

    // Copies a resource's bytes, so tests compare content rather than where the bytes lie.
    std::string bytesOf (const PeResource& r)   { return std::string (static_cast<const char*> (r.data), (size_t) r.size); }

    /** A stub's resources: version information, the main icon group (images 1 and 2), another
        group sharing image 2, a manifest and a payload.
    */
    struct Stub
    {
        Stub()
        {
            VersionInfo version;
            version.fileVersion = version.productVersion = { 1, 0, 0, 0 };
            // "Comments" is the one string the identity does not set; the test later expects it
            // still to read "kept".
            version.strings = { { "CompanyName", "Jor" }, { "FileDescription", "Jor5 Setup" }, { "InternalName", "JorSetup" },
                                { "Comments", "kept" }, { "ProductName", "Jor5 Setup" }, { "ProductVersion", "1.0" } };
            juce::MemoryBlock block;
            buildVersionResource (version, block);
            add (VersionInfo::resourceType, ResourceId::of (1), std::string (static_cast<const char*> (block.getData()), block.getSize()));

            // buildIconGroup pairs each image with an id, so two images give each group two
            // entries.
            const std::vector<IconImage> two (2);
            auto group = [] (const std::vector<IconImage>& images, std::vector<juce::uint16> ids)
            {
                auto g = buildIconGroup (images, ids);
                return std::string (static_cast<const char*> (g.getData()), g.getSize());
            };

            // The main group uses images 1 and 2 and OTHER uses 2 and 3. Image 2 is shared, image
            // 1 belongs only to the main group, and image 3 only to OTHER.
            add (IconResource::groupType, ResourceId::of (u"IDR_MAINFRAME"), group (two, { 1, 2 }));
            add (IconResource::groupType, ResourceId::of (u"OTHER"), group (two, { 2, 3 }));

            // Each image's bytes name its id, so the test can tell which images survive.
            for (juce::uint32 id : { 1, 2, 3 })
                add (IconResource::imageType, ResourceId::of (id), "image " + std::to_string (id));

            // The manifest type; the test expects its data pointer to come through unchanged.
            add (24, ResourceId::of (1), "<assembly/>");
            // The u"" prefix joins the macro's literal into a char16_t name; the payload keeps its
            // own language.
            add (JOR_PAYLOAD_RESOURCE_TYPE, ResourceId::of (u"" JOR_PAYLOAD_RESOURCE_NAME), "payload", JOR_PAYLOAD_RESOURCE_LANGUAGE);
        }

        // Moves the bytes into kept before pointing at them. push_back on a deque leaves earlier
        // elements where they are, so resources added before keep valid data pointers.
        void add (juce::uint32 type, ResourceId name, std::string bytes, juce::uint32 language = 0)
        {
            kept.push_back (std::move (bytes));
            PeResource r;
            r.type = ResourceId::of (type);
            r.name = std::move (name);
            r.language = ResourceId::of (language);
            r.data = kept.back().data();
            r.size = kept.back().size();
            resources.push_back (r);
        }

        // Owns every resource's bytes for as long as the Stub lives.
        std::deque<std::string> kept;
        std::vector<PeResource> resources;
    };

    // Returns copies of the result's resources of one type, in result order; empty if there are
    // none.
    std::vector<PeResource> ofType (const IdentityResources& result, juce::uint32 type)
    {
        std::vector<PeResource> found;

        for (auto& r : result.resources)
            if (r.type == ResourceId::of (type))
                found.push_back (r);

        return found;
    }
}

//==============================================================================
TEST (LauncherIdentity, WritesVersionIconAndTitleAndLeavesTheRestAlone)
{
    Stub stub;
    juce::MemoryBlock ico;
    // The repository's own icon file supplies real images; the test stops if it cannot be loaded.
    ASSERT_TRUE (juce::File (JOR_SOURCE_DIR "/resources/jorsetup.ico").loadFileAsData (ico));

    LauncherIdentity identity;
    identity.productName = utf8 ("J\xc3\xb6r\xc3\xb0 B\xc3\xbcro");
    identity.productVersion = "2.5.1234";
    identity.company = utf8 ("Soci\xc3\xa9t\xc3\xa9 J\xc3\xb8r");
    identity.originalFilename = "Setup.exe";
    identity.title = utf8 ("J\xc3\xb6r\xc3\xb0 Setup");
    ASSERT_TRUE (readIconFile (ico.getData(), ico.getSize(), identity.icon).wasOk());

    IdentityResources result;
    // Every field is valid, so no warning is expected.
    ASSERT_TRUE (applyIdentity (stub.resources, identity, result).wasOk());
    EXPECT_TRUE (result.warnings.isEmpty());

    auto versions = ofType (result, VersionInfo::resourceType);
    VersionInfo version;
    ASSERT_EQ (versions.size(), 1u);
    ASSERT_TRUE (readVersionResource (versions[0].data, (size_t) versions[0].size, version).wasOk());
    // A version with three parts gets 0 as its fourth: "2.5.1234" becomes 2.5.1234.0.
    EXPECT_EQ (version.fileVersion, (VersionNumbers { 2, 5, 1234, 0 }));
    EXPECT_EQ (version.productVersion, version.fileVersion);

    const std::pair<const char*, juce::String> strings[] = {
        { "ProductName", identity.productName }, { "FileDescription", identity.productName + " Setup" },
        { "CompanyName", identity.company }, { "LegalCopyright", "Copyright (C) " + identity.company },
        { "ProductVersion", "2.5.1234" }, { "FileVersion", "2.5.1234" }, { "OriginalFilename", "Setup.exe" },
        { "InternalName", "Setup" }, { "Comments", "kept" },
    };

    // The streamed name shows which string differed.
    for (auto& [name, value] : strings)
        EXPECT_EQ (version.get (name), value) << name;

    // Image 1 went with the old group, 2 and 3 stay for OTHER; the new images have ids of their own.
    auto group = findResource (result.resources, ResourceId::of (IconResource::groupType), ResourceId::of (u"IDR_MAINFRAME"));
    // The rewritten group has one id per new image. Of the stub's three images, only image 1 is
    // dropped, because OTHER still uses 2 and 3. That leaves the icon's images plus two.
    std::vector<juce::uint16> ids;
    ASSERT_TRUE (group.has_value());
    ASSERT_TRUE (readIconGroup (group->data, (size_t) group->size, ids).wasOk());
    ASSERT_EQ (ids.size(), identity.icon.size());
    EXPECT_EQ (ofType (result, IconResource::imageType).size(), identity.icon.size() + 2);

    for (auto& image : ofType (result, IconResource::imageType))
        EXPECT_NE (bytesOf (image), "image 1");

    // The images OTHER still uses keep both their ids and their bytes.
    for (juce::uint16 kept : { 2, 3 })
        EXPECT_EQ (bytesOf (*findResource (result.resources, ResourceId::of (IconResource::imageType), ResourceId::of (kept))),
                   "image " + std::to_string (kept));
    // A set as large as the list means no new id was given twice.
    EXPECT_EQ (std::set<juce::uint16> (ids.begin(), ids.end()).size(), ids.size());

    // Ids pair with the icon's images in order: the i-th id names the i-th image's bytes.
    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto image = findResource (result.resources, ResourceId::of (IconResource::imageType), ResourceId::of (ids[i]));
        ASSERT_TRUE (image.has_value());
        EXPECT_EQ (bytesOf (*image), std::string ((const char*) identity.icon[i].data, identity.icon[i].size));
    }

    // Exactly one string table comes out, as block 1 in language 0. It holds the title and, since
    // no message was set, the default message.
    auto texts = ofType (result, StringTableResource::type);
    StringTableBlock block;
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_EQ (texts[0].name, ResourceId::of (1));
    EXPECT_EQ (texts[0].language, ResourceId::of (0));
    ASSERT_TRUE (decodeStringTableBlock (texts[0].data, (size_t) texts[0].size, block).wasOk());
    EXPECT_EQ (block[1], *identity.title);
    EXPECT_EQ (block[2], StringTableResource::defaultMessage);

    // Comparing data pointers rather than content shows these resources still refer to the stub's
    // own bytes.
    for (auto& r : stub.resources)
    {
        if (r.type == ResourceId::of (24) || r.type == ResourceId::of (10) || r.name == ResourceId::of (u"OTHER"))
        {
            EXPECT_EQ (findResource (result.resources, r.type, r.name)->data, r.data);
        }
    }
}

// An empty identity leaves the resource count as it was and builds no new bytes into ownedBytes.
TEST (LauncherIdentity, ChangesNothingWithoutAnIdentity)
{
    Stub stub;
    IdentityResources result;
    ASSERT_TRUE (applyIdentity (stub.resources, {}, result).wasOk());
    ASSERT_EQ (result.resources.size(), stub.resources.size());
    EXPECT_TRUE (result.ownedBytes.empty());
}

TEST (LauncherIdentity, RewritesWhatTheStubHasDamagedWithAWarning)
{
    Stub stub;
    // Cutting the version resource to 10 bytes makes it unreadable, so applyIdentity must build
    // one afresh.
    stub.resources[0].size = 10;                                     // the version information
    // A one-byte string table in language 1033 is too short for the strings it begins. The result
    // still holds a single string table.
    stub.add (StringTableResource::type, ResourceId::of (1), "\x05", 1033);

    LauncherIdentity identity;
    identity.productVersion = "1.0-beta";
    identity.message = "Wait.";

    IdentityResources result;
    ASSERT_TRUE (applyIdentity (stub.resources, identity, result).wasOk());
    // Warnings come in this order: the version resource, the version number, then the string
    // table.
    EXPECT_EQ (result.warnings.joinIntoString ("\n"),
               "the stub's version information is not version information; it is written anew\n"
               "version \"1.0-beta\" is not one to four numbers of 0 to 65535 separated by dots: the launcher's version numbers are 0.0.0.0\n"
               "the stub's string table is cut short: its strings run past its end; it is written anew");

    auto texts = ofType (result, StringTableResource::type);
    StringTableBlock block;
    ASSERT_EQ (texts.size(), 1u);
    ASSERT_TRUE (decodeStringTableBlock (texts[0].data, (size_t) texts[0].size, block).wasOk());
    // No title was set, so the default title fills string 1 while the given message fills string
    // 2.
    EXPECT_EQ (block[1], StringTableResource::defaultTitle);
    EXPECT_EQ (block[2], "Wait.");
}

//==============================================================================
TEST (LauncherIdentity, TakesTheSixtyFourBitPackagesIdentityAndSaysWhy)
{
    const auto failed = juce::Result::fail ("is damaged: a chain of sectors goes round in circles");
    auto reading = [] (const char* file, juce::Result result, const char* name, const char* version)
    {
        return PackageReading { file, result, { name, version, juce::String (name) + " Inc.", {}, {} } };
    };

    const auto ok = juce::Result::ok();
    // 70000 characters is over the 4096 that version information takes. A package with such a name
    // is passed over with a warning, even when it is the 64-bit one.
    const auto longName = std::string (70000, 'n');
    // Rules the cases walk through. The 64-bit package wins when both are readable, with a warning
    // if they disagree. An unreadable package is skipped silently. When neither can be used the
    // name stays empty and the stub's is kept.
    const struct { PackageReading x86, x64; juce::String name; const char* warnings; } cases[] = {
        { reading ("a.msi", ok, "A", "1.0"), reading ("b.msi", ok, longName.c_str(), "1.0"), "A",
          "--x64 package b.msi has a ProductName of 70000 characters, more than the 4096 that version information takes; "
          "the launcher takes its name and version from a.msi" },
        { reading ("a.msi", ok, "A", "1.0"), reading ("b.msi", ok, "A", "1.0"), "A", "" },
        { reading ("a.msi", ok, "A (x86)", "1.0"), reading ("b.msi", ok, "A (x64)", "1.0.1"), "A (x64)",
          "the packages disagree: a.msi is \"A (x86)\" 1.0, b.msi is \"A (x64)\" 1.0.1; the launcher takes the 64-bit package's" },
        // The package checks have said why a package cannot be read: that is not said twice.
        { reading ("a.msi", failed, "", ""), reading ("b.msi", ok, "B", "2.0"), "B", "" },
        { reading ("a.msi", ok, "A", "1.0"), reading ("b.msi", failed, "", ""), "A", "" },
        { reading ("a.msi", failed, "", ""), reading ("b.msi", failed, "", ""), "",
          "neither package can be read; the launcher keeps the stub's name and version" },
        { reading ("a.msi", failed, "", ""), reading ("b.msi", ok, longName.c_str(), "1.0"), "",
          "--x64 package b.msi has a ProductName of 70000 characters, more than the 4096 that version information takes; "
          "the launcher keeps the stub's name and version" },
    };

    for (auto& c : cases)
    {
        juce::StringArray warnings;
        auto identity = identityFromPackages (c.x86, c.x64, warnings);
        EXPECT_EQ (identity.productName, c.name);
        // The company follows whichever package gave the name, and is empty when none did.
        EXPECT_EQ (identity.company, identity.productName.isEmpty() ? "" : identity.productName + " Inc.");
        // Joining with "|" makes "no warnings" the empty string.
        EXPECT_EQ (warnings.joinIntoString ("|"), c.warnings);
    }
}
