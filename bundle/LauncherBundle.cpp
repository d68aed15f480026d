#include "LauncherBundle.h"
#include "ResourceRoom.h"

namespace
{
    constexpr juce::uint64 maxImageSize = 0xffffffffu;

    void appendZeros (juce::MemoryBlock& block, juce::uint64 count)
    {
        block.setSize (block.getSize() + (size_t) count, true);
    }

    juce::Result tooLarge (juce::uint64 payloadSize)
    {
        return juce::Result::fail ("cannot take a payload of " + juce::String ((juce::int64) payloadSize)
                                   + " bytes: the launcher would pass 4 GiB, the most a 32-bit image can be");
    }

    juce::uint8* headersOf (LauncherPlan& plan)
    {
        return static_cast<juce::uint8*> (plan.head.getData());
    }

    /** True when a resource of that name and the payload's type was there to remove. */
    bool removeLauncherResource (std::vector<PeResource>& resources, const ResourceId& name)
    {
        const auto before = resources.size();
        resources.erase (std::remove_if (resources.begin(), resources.end(), [&name] (const PeResource& r)
                                         { return r.type == LauncherResource::type() && r.name == name; }),
                         resources.end());
        return resources.size() != before;
    }

    /** The stub's resources with a payload of payloadSize bytes, and the index unless it is
        empty, in place of any the stub had.
    */
    juce::Result addLauncherResources (std::vector<PeResource>& resources, juce::uint64 payloadSize,
                                       const juce::MemoryBlock& index, LauncherPlan& plan)
    {
        if (payloadSize > LauncherResource::maxSize)
            return juce::Result::fail ("cannot take a payload of " + juce::String ((juce::int64) payloadSize)
                                       + " bytes; a launcher resource holds at most " + juce::String ((juce::int64) LauncherResource::maxSize));

        plan.replacedPayload = removeLauncherResource (resources, LauncherResource::name());

        // An index left from another payload would describe chunks that are not there.
        removeLauncherResource (resources, LauncherResource::indexName());

        // An empty block is not copied: juce's copy would hand memcpy a null pointer.
        if (index.getSize() > 0)
        {
            plan.index = index;
            resources.push_back ({ LauncherResource::type(), LauncherResource::indexName(), ResourceId::of (LauncherResource::language),
                                   0, plan.index.getData(), plan.index.getSize() });
        }

        plan.resourceCount = resources.size() + 1;

        if (resources.size() >= maxResources)
            return juce::Result::fail ("has " + juce::String ((juce::int64) resources.size()) + " resources besides a payload; with "
                                       "one it would pass " + juce::String ((int) maxResources) + ", the most a launcher may have");
        resources.push_back ({ LauncherResource::type(), LauncherResource::name(), ResourceId::of (LauncherResource::language),
                               0, nullptr, payloadSize });
        return juce::Result::ok();
    }

    /** Where the launcher's resource section goes, known before the tree is laid out. */
    struct Placement
    {
        size_t resourceSection = 0;     // the stub's
        size_t firstMoved = 0;          // the first section that moves up behind the resources
        juce::uint64 prefixEnd = 0;     // the end of what stays byte for byte, where the resources start
        juce::uint64 address = 0;       // the resource section's
        juce::uint64 kept = 0;          // the bytes of the stub that the launcher keeps
    };

    juce::Result placeResources (const PeImage& stub, juce::uint64 payloadSize, LauncherPlan& plan, Placement& place)
    {
        const auto& sections = stub.sections;
        const auto r = place.resourceSection = (size_t) stub.sectionAt (stub.directory (Pe::resourceDirectory).address);
        plan.appendedSection = ! canRebuildInPlace (stub, r);

        if (plan.appendedSection && sections.size() >= Pe::maxSections)
            return juce::Result::fail ("has " + juce::String ((int) sections.size()) + " sections, the most Windows loads, and its "
                                       "resources cannot grow where they are");

        if (plan.appendedSection && ! hasRoomForSectionHeader (stub))
            return juce::Result::fail ("has no room for another section header, and its resources cannot grow where they are");

        // Sections before the resources stay as they are, byte for byte.
        const auto keptSections = plan.appendedSection ? sections.size() : r;
        juce::uint64 prefixEnd = stub.sizeOfHeaders, imageEnd = 0;

        for (size_t i = 0; i < keptSections; ++i)
            prefixEnd = juce::jmax (prefixEnd, sections[i].rawEnd());

        for (auto& s : sections)
            imageEnd = juce::jmax (imageEnd, (juce::uint64) s.virtualAddress + s.virtualExtent());

        place.prefixEnd = Pe::alignUp (prefixEnd, stub.fileAlignment);
        place.address = plan.appendedSection ? Pe::alignUp (imageEnd, stub.sectionAlignment) : sections[r].virtualAddress;
        place.firstMoved = keptSections + (plan.appendedSection ? 0 : 1);

        if (place.address >= maxImageSize)
            return juce::Result::fail ("leaves no room for a payload in a 32-bit image");

        // What the stub keeps (its prefix, the sections that move, what follows them) is known
        // before the tree is laid out, so the tree gets only the room that is left.
        place.kept = place.prefixEnd + stub.size() - juce::jmin (stub.endOfSections(), stub.size());

        for (auto i = place.firstMoved; i < sections.size(); ++i)
            place.kept += Pe::alignUp (sections[i].sizeOfRawData, stub.fileAlignment);

        return place.kept + payloadSize > maxImageSize ? tooLarge (payloadSize) : juce::Result::ok();
    }

    /** Starts head with what stays of the stub, and its resource section header describing
        contentSize bytes of tree and payload, padded in the file to rawSize.
    */
    void writeResourceHeader (const PeImage& stub, const Placement& place, juce::uint64 contentSize, juce::uint64 rawSize,
                              LauncherPlan& plan)
    {
        plan.head.append (stub.bytes(), (size_t) juce::jmin (place.prefixEnd, stub.size()));
        appendZeros (plan.head, place.prefixEnd - plan.head.getSize());
        auto headers = headersOf (plan);
        const auto header = plan.appendedSection ? stub.sectionTable + stub.sections.size() * Pe::sectionHeaderSize
                                                 : stub.sections[place.resourceSection].headerOffset;

        if (plan.appendedSection)
        {
            std::memcpy (headers + header, ".rsrc\0\0", 8);
            Pe::write32 (headers + header + Pe::characteristicsField, Pe::initializedData | Pe::readable);
            Pe::write16 (headers + stub.peHeader + Pe::numberOfSectionsField, (juce::uint16) (stub.sections.size() + 1));
        }

        Pe::write32 (headers + header + Pe::virtualSizeField, (juce::uint32) contentSize);
        Pe::write32 (headers + header + Pe::virtualAddressField, (juce::uint32) place.address);
        Pe::write32 (headers + header + Pe::sizeOfRawDataField, (juce::uint32) rawSize);
        Pe::write32 (headers + header + Pe::pointerToRawDataField, (juce::uint32) place.prefixEnd);
        Pe::write32 (headers + stub.directoryOffset (Pe::resourceDirectory), (juce::uint32) place.address);
        Pe::write32 (headers + stub.directoryOffset (Pe::resourceDirectory) + 4, (juce::uint32) contentSize);

        appendZeros (plan.tail, rawSize - contentSize);
    }

    /** Where the launcher's sections end, in memory and in the file. */
    struct SectionsEnd
    {
        juce::uint64 address = 0, filePosition = 0;
    };

    /** Sections after the resources (only movable ones) follow them up, in memory and in the file. */
    SectionsEnd moveFollowingSections (const PeImage& stub, const Placement& place, juce::uint64 contentSize, juce::uint64 rawSize,
                                       LauncherPlan& plan)
    {
        auto headers = headersOf (plan);
        SectionsEnd end { Pe::alignUp (place.address + contentSize, stub.sectionAlignment), place.prefixEnd + rawSize };

        for (auto i = place.firstMoved; i < stub.sections.size(); ++i)
        {
            auto& s = stub.sections[i];
            auto relocations = stub.directory (Pe::relocationDirectory);

            if (relocations.size != 0 && s.containsRva (relocations.address))
                Pe::write32 (headers + stub.directoryOffset (Pe::relocationDirectory),
                             (juce::uint32) (relocations.address - s.virtualAddress + end.address));

            Pe::write32 (headers + s.headerOffset + Pe::virtualAddressField, (juce::uint32) end.address);
            Pe::write32 (headers + s.headerOffset + Pe::pointerToRawDataField, s.sizeOfRawData != 0 ? (juce::uint32) end.filePosition : 0);

            plan.tail.append (stub.bytes() + s.pointerToRawData, s.sizeOfRawData);
            appendZeros (plan.tail, Pe::alignUp (s.sizeOfRawData, stub.fileAlignment) - s.sizeOfRawData);
            end.filePosition += Pe::alignUp (s.sizeOfRawData, stub.fileAlignment);
            end.address = Pe::alignUp (end.address + s.virtualExtent(), stub.sectionAlignment);
        }

        return end;
    }

    /** Whatever the stub had after its sections (such as a symbol table) comes last, at
        filePosition; its certificate table does not, since the signature cannot survive the change.
    */
    void appendOverlay (const PeImage& stub, juce::uint64 filePosition, LauncherPlan& plan)
    {
        auto headers = headersOf (plan);
        const auto certificates = stub.directory (Pe::securityDirectory);
        const auto overlayEnd = certificates.size != 0 ? (juce::uint64) certificates.address : (juce::uint64) stub.size();
        const auto overlayStart = juce::jmin (stub.endOfSections(), overlayEnd);
        const auto symbols = (juce::uint64) Pe::read32 (headers + stub.peHeader + Pe::pointerToSymbolTableField);

        if (symbols >= overlayStart && symbols < overlayEnd)
            Pe::write32 (headers + stub.peHeader + Pe::pointerToSymbolTableField, (juce::uint32) (symbols - overlayStart + filePosition));

        plan.tail.append (stub.bytes() + overlayStart, (size_t) (overlayEnd - overlayStart));
        plan.droppedSignature = certificates.size != 0;

        if (plan.droppedSignature)
        {
            Pe::write32 (headers + stub.directoryOffset (Pe::securityDirectory), 0);
            Pe::write32 (headers + stub.directoryOffset (Pe::securityDirectory) + 4, 0);
        }
    }

    /** The optional header's sizes for a resource section of rawSize bytes and an image that
        ends at imageEnd, and its checksum cleared until the file is written.
    */
    void writeImageSizes (const PeImage& stub, const Placement& place, juce::uint64 rawSize, juce::uint64 imageEnd, LauncherPlan& plan)
    {
        auto optional = headersOf (plan) + stub.optionalHeader;
        auto initialized = (juce::uint64) Pe::read32 (optional + Pe::sizeOfInitializedDataField) + rawSize;
        const juce::uint64 replaced = plan.appendedSection ? 0 : stub.sections[place.resourceSection].sizeOfRawData;
        initialized = initialized > replaced ? initialized - replaced : 0;
        Pe::write32 (optional + Pe::sizeOfInitializedDataField, (juce::uint32) juce::jmin (initialized, maxImageSize));
        Pe::write32 (optional + Pe::sizeOfImageField, (juce::uint32) imageEnd);
        Pe::write32 (optional + Pe::checksumField, 0);
        plan.checksumOffset = stub.optionalHeader + Pe::checksumField;
    }
}

//==============================================================================
juce::Result planLauncher (const PeImage& stub, juce::uint64 payloadSize, LauncherPlan& plan, const LauncherIdentity& identity,
                           const juce::MemoryBlock& index)
{
    plan = {};
    std::vector<PeResource> stubResources;
    IdentityResources branded;
    Placement place;
    auto result = readResources (stub, stubResources);

    if (result.wasOk())
        result = applyIdentity (stubResources, identity, branded);

    if (result.failed())
        return result;

    plan.warnings = branded.warnings;
    result = addLauncherResources (branded.resources, payloadSize, index, plan);

    if (result.wasOk())
        result = placeResources (stub, payloadSize, plan, place);

    juce::MemoryBlock tree;

    if (result.wasOk())
        result = layOutResourceSection (std::move (branded.resources), (juce::uint32) place.address, maxImageSize - place.kept, tree);

    if (result.failed())
        return result;

    const auto contentSize = tree.getSize() + payloadSize;
    const auto rawSize = Pe::alignUp (contentSize, stub.fileAlignment);

    writeResourceHeader (stub, place, contentSize, rawSize, plan);
    const auto end = moveFollowingSections (stub, place, contentSize, rawSize, plan);
    appendOverlay (stub, end.filePosition, plan);
    writeImageSizes (stub, place, rawSize, end.address, plan);
    plan.payloadSize = payloadSize;
    plan.head.append (tree.getData(), tree.getSize());

    if (end.address > maxImageSize || plan.head.getSize() + payloadSize + plan.tail.getSize() > maxImageSize)
        return tooLarge (payloadSize);

    return juce::Result::ok();
}
