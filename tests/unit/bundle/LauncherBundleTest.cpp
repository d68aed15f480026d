/*
 * Tests bundling a payload into a launcher stub. bundle parses a built stub, plans with
 * planLauncher and writes with writeLauncher, stopping at the first failure, and Reread parses the
 * written file back and collects its resources. The tests check where the resources go: grown in
 * place with .reloc moved behind them, or in a newly appended section. They also check that every
 * stub resource survives, that old payloads are replaced, that a signature is dropped while the
 * overlay is kept, that the PE checksum covers the whole file, and that refusals and interruptions
 * come back as error messages.
 */
#include "LauncherBundle.h"
#include "LauncherWrite.h"
#include "PeTestImage.h"

#include <gtest/gtest.h>

using namespace petest;

namespace
{
    // The outcome of one bundling; image stays empty when parsing or planning failed.
    struct Bundled
    {
        juce::Result result = juce::Result::ok();
        LauncherPlan plan;
        std::string image;
    };

    Bundled bundle (const std::string& stubBytes, const std::string& payload)
    {
        Bundled bundled;
        PeImage stub;
        // Each step runs only if the one before succeeded, so result holds the first failure.
        bundled.result = stub.parse (stubBytes.data(), stubBytes.size());

        if (bundled.result.wasOk())
            bundled.result = planLauncher (stub, payload.size(), bundled.plan);

        if (bundled.result.failed())
            return bundled;

        // The stream reads payload in place without copying it, so payload must outlive the write.
        juce::MemoryInputStream in (payload.data(), payload.size(), false);
        juce::MemoryOutputStream out;
        bundled.result = writeLauncher (bundled.plan, in, out);
        bundled.image.assign (static_cast<const char*> (out.getData()), out.getDataSize());
        return bundled;
    }

    /** Parses a written launcher as the next reader would, failing the test if it cannot. */
    struct Reread
    {
        explicit Reread (const std::string& bytes)
        {
            // Failures are recorded without stopping the constructor, so later checks still run on
            // whatever was read.
            EXPECT_TRUE (image.parse (bytes.data(), bytes.size()).wasOk());
            EXPECT_TRUE (readResources (image, resources).wasOk());
        }

        std::string payload() const
        {
            // A missing launcher resource gives "(none)", so a payload comparison fails showing
            // that text instead of dereferencing an empty optional.
            auto found = findResource (resources, LauncherResource::type(), LauncherResource::name());
            return found ? std::string (static_cast<const char*> (found->data), (size_t) found->size) : "(none)";
        }

        PeImage image;
        std::vector<PeResource> resources;
    };

    std::string bytesOf (const PeResource& r)   { return std::string (static_cast<const char*> (r.data), (size_t) r.size); }

    /** Every resource of the stub is in the launcher, in the same place with the same bytes. */
    void expectStubResourcesKept (const Image& stub, const Reread& launcher)
    {
        for (auto& r : stub.resources)
        {
            // The lookup is by type and name; language, code page and bytes are then compared, so
            // a resource moved to another language or re-encoded is caught. ASSERT_TRUE returns
            // only from this helper.
            auto found = findResource (launcher.resources, r.type, r.name);
            ASSERT_TRUE (found.has_value());
            EXPECT_TRUE (found->language == r.language && found->codePage == r.codePage);
            EXPECT_EQ (bytesOf (*found), bytesOf (r));
        }
    }

    void expectChecksumOfWholeFile (std::string image, const LauncherPlan& plan)
    {
        auto stored = read32 (image, plan.checksumOffset);
        // The checksum is computed with its own 4-byte field zeroed, so that field is cleared on
        // this copy before the whole file is summed.
        image.replace (plan.checksumOffset, 4, 4, '\0');
        PeChecksum checksum;
        checksum.add (image.data(), image.size());
        EXPECT_EQ (stored, checksum.result());
    }
}

//==============================================================================
TEST (LauncherBundle, GrowsTheResourcesInPlaceAndMovesTheRelocationsBehind)
{
    auto stub = typicalStub();
    // The trailing "end" after 100000 equal bytes shows that the payload was neither cut short nor
    // shifted at its tail.
    auto payload = std::string (100000, '\x5a') + "end";
    auto bundled = bundle (build (stub), payload);

    ASSERT_TRUE (bundled.result.wasOk()) << bundled.result.getErrorMessage();
    // A discardable .reloc may move, so the resources grow where they are and no section is added.
    EXPECT_FALSE (bundled.plan.appendedSection);
    EXPECT_FALSE (bundled.plan.replacedPayload || bundled.plan.droppedSignature);

    Reread launcher (bundled.image);
    ASSERT_EQ (launcher.image.sections.size(), 3u);
    EXPECT_EQ (launcher.payload(), payload);
    expectStubResourcesKept (stub, launcher);

    auto& rsrc = launcher.image.sections[1];
    auto& reloc = launcher.image.sections[2];
    EXPECT_EQ (rsrc.virtualAddress, sectionRva (stub, 1));
    EXPECT_EQ (launcher.image.directory (Pe::resourceDirectory).address, rsrc.virtualAddress);
    EXPECT_EQ (launcher.image.directory (Pe::resourceDirectory).size, rsrc.virtualSize);
    EXPECT_EQ (rsrc.sizeOfRawData % fileAlignment, 0u);

    // The relocations follow the grown resources, and their directory follows them.
    EXPECT_EQ (reloc.virtualAddress, Pe::alignUp (rsrc.virtualAddress + rsrc.virtualSize, sectionAlignment));
    // .reloc's file data directly follows the grown resources' padded raw data, and its first 12
    // bytes are still the stub's relocations.
    EXPECT_EQ (reloc.pointerToRawData, rsrc.pointerToRawData + rsrc.sizeOfRawData);
    EXPECT_EQ (launcher.image.directory (Pe::relocationDirectory).address, reloc.virtualAddress);
    EXPECT_EQ (bundled.image.substr (reloc.pointerToRawData, 12), stub.sections[2].data);
    // The size of the image must follow the moved .reloc's aligned end.
    EXPECT_EQ (read32 (bundled.image, launcher.image.optionalHeader + Pe::sizeOfImageField),
               Pe::alignUp (reloc.virtualAddress + reloc.virtualSize, sectionAlignment));

    expectChecksumOfWholeFile (bundled.image, bundled.plan);
}

TEST (LauncherBundle, AppendsAResourceSectionWhenTheSectionAfterMustStay)
{
    auto stub = typicalStub();
    // Without the discardable flag .reloc must stay where it is, so the resources cannot grow in
    // place and a fourth section is appended.
    stub.sections[2].characteristics &= ~Pe::discardable;
    auto stubBytes = build (stub);
    auto bundled = bundle (stubBytes, "payload");

    ASSERT_TRUE (bundled.result.wasOk()) << bundled.result.getErrorMessage();
    EXPECT_TRUE (bundled.plan.appendedSection);

    Reread launcher (bundled.image);
    ASSERT_EQ (launcher.image.sections.size(), 4u);
    EXPECT_EQ (launcher.payload(), "payload");
    expectStubResourcesKept (stub, launcher);

    // Everything the stub had stays where it was, byte for byte; the new section comes last.
    EXPECT_EQ (bundled.image.substr (0x200, stubBytes.size() - 0x200), stubBytes.substr (0x200));
    auto& added = launcher.image.sections[3];
    EXPECT_EQ (bundled.image.substr (added.headerOffset, 8), std::string (".rsrc\0\0\0", 8));
    EXPECT_EQ (added.virtualAddress, sectionRva (stub, 3));
    // The new section's data starts where the stub's file ended.
    EXPECT_EQ (added.pointerToRawData, stubBytes.size());
    EXPECT_EQ (launcher.image.directory (Pe::resourceDirectory).address, added.virtualAddress);
    expectChecksumOfWholeFile (bundled.image, bundled.plan);

    // Where something (a bound import table, say) holds the slot for the new section's
    // header, there is nothing to do but refuse.
    stubBytes[0x138 + 3 * 40 + 4] = 1;
    EXPECT_EQ (bundle (stubBytes, "payload").result.getErrorMessage(),
               "has no room for another section header, and its resources cannot grow where they are");
}

TEST (LauncherBundle, ReplacesAnInstallerDataInEveryLanguage)
{
    const std::string old1 ("old payload"), old2 ("older payload");
    auto stub = typicalStub();
    stub.resources.push_back (resource (LauncherResource::type(), LauncherResource::name(), 1033, old1));
    stub.resources.push_back (resource (LauncherResource::type(), LauncherResource::name(), 2057, old2));
    // Adding resources changes the tree's size, so the placeholder and the relocation directory
    // are redone as in typicalStub.
    stub.sections[1].data.assign (layOut (stub.resources, 0).getSize(), '\0');
    stub.directories[Pe::relocationDirectory] = { sectionRva (stub, 2), 12 };

    auto bundled = bundle (build (stub), "new");
    ASSERT_TRUE (bundled.result.wasOk()) << bundled.result.getErrorMessage();
    EXPECT_TRUE (bundled.plan.replacedPayload);

    Reread launcher (bundled.image);
    // The payloads in both old languages are gone, and a single new one remains.
    auto payloads = std::count_if (launcher.resources.begin(), launcher.resources.end(), [] (const PeResource& r)
                                   { return r.type == LauncherResource::type() && r.name == LauncherResource::name(); });
    EXPECT_EQ (payloads, 1);
    EXPECT_EQ (launcher.payload(), "new");

    // Bundling the launcher again grows nothing but the payload.
    auto again = bundle (bundled.image, "new");
    ASSERT_TRUE (again.result.wasOk());
    EXPECT_EQ (again.image, bundled.image);
}

TEST (LauncherBundle, DropsTheSignatureAndKeepsWhatTheStubAppended)
{
    auto stub = typicalStub();
    stub.overlay = "symbol table";
    // Non-empty certificates give build a security directory, so the stub has a signature to drop.
    stub.certificates = std::string (64, '\x30');
    auto bundled = bundle (build (stub), std::string (5000, 'p'));

    ASSERT_TRUE (bundled.result.wasOk()) << bundled.result.getErrorMessage();
    EXPECT_TRUE (bundled.plan.droppedSignature);

    Reread launcher (bundled.image);
    EXPECT_EQ (launcher.image.directory (Pe::securityDirectory).size, 0u);
    EXPECT_EQ (launcher.image.directory (Pe::securityDirectory).address, 0u);

    // The file ends with the symbol table, which its pointer still finds.
    auto overlayStart = bundled.image.size() - stub.overlay.size();
    EXPECT_EQ (bundled.image.substr (overlayStart), stub.overlay);
    EXPECT_EQ (read32 (bundled.image, launcher.image.peHeader + Pe::pointerToSymbolTableField), overlayStart);
}

TEST (LauncherBundle, RefusesStubsThatCannotCarryAPayload)
{
    auto stub = typicalStub();
    auto stubBytes = build (stub);
    PeImage image;
    ASSERT_TRUE (image.parse (stubBytes.data(), stubBytes.size()).wasOk());

    LauncherPlan plan;
    // 0x100000000 is 2^32, one more than a 32-bit resource size can hold.
    EXPECT_EQ (planLauncher (image, 0x100000000ull, plan).getErrorMessage(),
               "cannot take a payload of 4294967296 bytes; a launcher resource holds at most 4294967295");

    // With no resource section, build writes no resource directory, so planLauncher refuses the
    // stub.
    stub.resourceSection = -1;
    stubBytes = build (stub);
    ASSERT_TRUE (image.parse (stubBytes.data(), stubBytes.size()).wasOk());
    EXPECT_EQ (planLauncher (image, 10, plan).getErrorMessage(), "has no resources, so it is not a launcher stub");
}

TEST (LauncherBundle, StopsWritingWhenAsked)
{
    auto stubBytes = build (typicalStub());
    PeImage stub;
    LauncherPlan plan;
    ASSERT_TRUE (stub.parse (stubBytes.data(), stubBytes.size()).wasOk());
    // 3u << 20 is 3 MiB, the payload size the plan is made for.
    ASSERT_TRUE (planLauncher (stub, 3u << 20, plan).wasOk());

    std::string payload (3u << 20, 'x');
    juce::MemoryInputStream in (payload.data(), payload.size(), false);
    juce::MemoryOutputStream out;
    int asked = 0;

    // The callback answers true on its first call and false on its second, so writing stops with
    // "interrupted".
    EXPECT_EQ (writeLauncher (plan, in, out, [&asked] { return ++asked < 2; }).getErrorMessage(), "interrupted");

    // A stream of 1000 bytes ends long before the 3 MiB the plan expects, and writeLauncher
    // reports this as a read failure.
    juce::MemoryInputStream cut (payload.data(), 1000, false);
    EXPECT_EQ (writeLauncher (plan, cut, out).getErrorMessage(), "the payload could not be read to its end");
}
