#include "LauncherBundle.h"

namespace
{
    constexpr juce::uint64 maxImageSize = 0xffffffffu;
    constexpr size_t debugEntrySize = 28;
    constexpr juce::uint64 relocationPageSize = 4096;

    bool directoryPointsInto (const PeImage& image, int index, const PeSection& s)
    {
        auto d = image.directory (index);
        return index != Pe::securityDirectory && d.size != 0 && s.containsRva (d.address);
    }

    /** Calls f (entry, entrySize) on each record of a directory that lies in one
        section, until f returns true; true when it did, or when the records cannot be found.
    */
    template <typename Visit>
    bool anyRecord (const PeImage& image, int index, Visit&& f)
    {
        auto d = image.directory (index);
        auto range = image.rangeAt (d.address, d.size);

        if (d.size == 0)
            return false;

        if (! range)
            return true;

        auto p = image.bytes() + range->offset;

        for (juce::uint64 at = 0; at + 8 <= range->size;)
        {
            juce::uint64 step = 0;

            if (f (p + at, range->size - at, step) || step == 0)
                return true;

            at += step;
        }

        return false;
    }

    /** True when a base relocation patches the section, or when the relocations cannot be read. */
    bool relocationsPatch (const PeImage& image, const PeSection& s)
    {
        return anyRecord (image, Pe::relocationDirectory, [&s] (const juce::uint8* block, juce::uint64, juce::uint64& step)
        {
            const juce::uint64 page = Pe::read32 (block);
            step = Pe::read32 (block + 4) >= 8 ? Pe::read32 (block + 4) : 0;
            return page < (juce::uint64) s.virtualAddress + s.virtualExtent() && page + relocationPageSize > s.virtualAddress;
        });
    }

    /** True when nothing at run time holds an address inside the section, so that it can
        move: a discardable section (the base relocations, debug information) that only the
        relocation directory points into, that no relocation patches and no debug entry names.
    */
    bool isMovable (const PeImage& image, const PeSection& s)
    {
        if ((s.characteristics & Pe::discardable) == 0)
            return false;

        for (int d = 0; d < image.numberOfDirectories; ++d)
            if (d != Pe::relocationDirectory && directoryPointsInto (image, d, s))
                return false;

        auto named = anyRecord (image, Pe::debugDirectory, [&s] (const juce::uint8* entry, juce::uint64 left, juce::uint64& step)
        {
            step = debugEntrySize;
            auto address = left >= debugEntrySize ? Pe::read32 (entry + 20) : 0;
            auto pointer = left >= debugEntrySize ? Pe::read32 (entry + 24) : 0;
            return (address != 0 && s.containsRva (address)) || s.containsFileOffset (pointer);
        });

        return ! relocationsPatch (image, s) && ! named;
    }

    /** The resources can grow where they are when they fill their section from its start,
        nothing else points into it, no relocation patches it (a rebased load would patch
        the new tree), and only movable sections follow it.
    */
    bool canRebuildInPlace (const PeImage& stub, size_t resourceSection)
    {
        auto& rsrc = stub.sections[resourceSection];

        if (stub.directory (Pe::resourceDirectory).address != rsrc.virtualAddress || relocationsPatch (stub, rsrc))
            return false;

        for (int d = 0; d < stub.numberOfDirectories; ++d)
            if (d != Pe::resourceDirectory && directoryPointsInto (stub, d, rsrc))
                return false;

        for (auto i = resourceSection + 1; i < stub.sections.size(); ++i)
            if (! isMovable (stub, stub.sections[i]))
                return false;

        return true;
    }

    /** True when one more section header fits between the section table and the first
        section's data, over bytes that hold nothing.
    */
    bool hasRoomForSectionHeader (const PeImage& stub)
    {
        const auto end = stub.sectionTable + (stub.sections.size() + 1) * Pe::sectionHeaderSize;
        juce::uint64 firstData = stub.sizeOfHeaders;

        for (auto& s : stub.sections)
            if (s.sizeOfRawData != 0)
                firstData = juce::jmin (firstData, (juce::uint64) s.pointerToRawData);

        auto slot = stub.bytes() + (end - Pe::sectionHeaderSize);
        return end <= firstData && std::all_of (slot, slot + Pe::sectionHeaderSize, [] (juce::uint8 b) { return b == 0; });
    }

    void appendZeros (juce::MemoryBlock& block, juce::uint64 count)
    {
        block.setSize (block.getSize() + (size_t) count, true);
    }

    juce::Result tooLarge (juce::uint64 payloadSize)
    {
        return juce::Result::fail ("cannot take a payload of " + juce::String ((juce::int64) payloadSize)
                                   + " bytes: the launcher would pass 4 GiB, the most a 32-bit image can be");
    }
}

//==============================================================================
juce::Result planLauncher (const PeImage& stub, juce::uint64 payloadSize, LauncherPlan& plan, const LauncherIdentity& identity,
                           const juce::MemoryBlock& index)
{
    plan = {};
    std::vector<PeResource> stubResources;
    IdentityResources branded;
    auto read = readResources (stub, stubResources);

    if (read.wasOk())
        read = applyIdentity (stubResources, identity, branded);

    if (read.failed())
        return read;

    plan.warnings = branded.warnings;
    auto& resources = branded.resources;

    if (payloadSize > LauncherResource::maxSize)
        return juce::Result::fail ("cannot take a payload of " + juce::String ((juce::int64) payloadSize)
                                   + " bytes; a launcher resource holds at most " + juce::String ((juce::int64) LauncherResource::maxSize));

    const auto withPayload = resources.size();
    resources.erase (std::remove_if (resources.begin(), resources.end(), [] (const PeResource& r)
                                     { return r.type == LauncherResource::type() && r.name == LauncherResource::name(); }),
                     resources.end());
    plan.replacedPayload = resources.size() != withPayload;

    // An index left from another payload would describe chunks that are not there.
    resources.erase (std::remove_if (resources.begin(), resources.end(), [] (const PeResource& r)
                                     { return r.type == LauncherResource::type() && r.name == LauncherResource::indexName(); }),
                     resources.end());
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

    const auto& sections = stub.sections;
    const auto r = (size_t) stub.sectionAt (stub.directory (Pe::resourceDirectory).address);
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

    prefixEnd = Pe::alignUp (prefixEnd, stub.fileAlignment);
    const auto rsrcVa = plan.appendedSection ? Pe::alignUp (imageEnd, stub.sectionAlignment) : sections[r].virtualAddress;

    if (rsrcVa >= maxImageSize)
        return juce::Result::fail ("leaves no room for a payload in a 32-bit image");

    // What the stub keeps (its prefix, the sections that move, what follows them) is known
    // before the tree is laid out, so the tree gets only the room that is left.
    juce::uint64 kept = prefixEnd + stub.size() - juce::jmin (stub.endOfSections(), stub.size());

    for (auto i = keptSections + (plan.appendedSection ? 0 : 1); i < sections.size(); ++i)
        kept += Pe::alignUp (sections[i].sizeOfRawData, stub.fileAlignment);

    if (kept + payloadSize > maxImageSize)
        return tooLarge (payloadSize);

    juce::MemoryBlock tree;
    auto laidOut = layOutResourceSection (std::move (resources), (juce::uint32) rsrcVa, maxImageSize - kept, tree);

    if (laidOut.failed())
        return laidOut;

    const auto contentSize = tree.getSize() + payloadSize;
    const auto rawSize = Pe::alignUp (contentSize, stub.fileAlignment);

    plan.head.append (stub.bytes(), (size_t) juce::jmin (prefixEnd, stub.size()));
    appendZeros (plan.head, prefixEnd - plan.head.getSize());
    auto headers = static_cast<juce::uint8*> (plan.head.getData());
    auto optional = headers + stub.optionalHeader;

    const auto rsrcHeader = plan.appendedSection ? stub.sectionTable + sections.size() * Pe::sectionHeaderSize : sections[r].headerOffset;

    if (plan.appendedSection)
    {
        std::memcpy (headers + rsrcHeader, ".rsrc\0\0", 8);
        Pe::write32 (headers + rsrcHeader + Pe::characteristicsField, Pe::initializedData | Pe::readable);
        Pe::write16 (headers + stub.peHeader + Pe::numberOfSectionsField, (juce::uint16) (sections.size() + 1));
    }

    Pe::write32 (headers + rsrcHeader + Pe::virtualSizeField, (juce::uint32) contentSize);
    Pe::write32 (headers + rsrcHeader + Pe::virtualAddressField, (juce::uint32) rsrcVa);
    Pe::write32 (headers + rsrcHeader + Pe::sizeOfRawDataField, (juce::uint32) rawSize);
    Pe::write32 (headers + rsrcHeader + Pe::pointerToRawDataField, (juce::uint32) prefixEnd);
    Pe::write32 (headers + stub.directoryOffset (Pe::resourceDirectory), (juce::uint32) rsrcVa);
    Pe::write32 (headers + stub.directoryOffset (Pe::resourceDirectory) + 4, (juce::uint32) contentSize);

    appendZeros (plan.tail, rawSize - contentSize);

    // Sections after the resources (only movable ones) follow them up, in memory and in the file.
    auto va = Pe::alignUp (rsrcVa + contentSize, stub.sectionAlignment);
    auto filePosition = prefixEnd + rawSize;

    for (auto i = keptSections + (plan.appendedSection ? 0 : 1); i < sections.size(); ++i)
    {
        auto& s = sections[i];
        auto relocations = stub.directory (Pe::relocationDirectory);

        if (relocations.size != 0 && s.containsRva (relocations.address))
            Pe::write32 (headers + stub.directoryOffset (Pe::relocationDirectory), (juce::uint32) (relocations.address - s.virtualAddress + va));

        Pe::write32 (headers + s.headerOffset + Pe::virtualAddressField, (juce::uint32) va);
        Pe::write32 (headers + s.headerOffset + Pe::pointerToRawDataField, s.sizeOfRawData != 0 ? (juce::uint32) filePosition : 0);

        plan.tail.append (stub.bytes() + s.pointerToRawData, s.sizeOfRawData);
        appendZeros (plan.tail, Pe::alignUp (s.sizeOfRawData, stub.fileAlignment) - s.sizeOfRawData);
        filePosition += Pe::alignUp (s.sizeOfRawData, stub.fileAlignment);
        va = Pe::alignUp (va + s.virtualExtent(), stub.sectionAlignment);
    }

    // Whatever the stub had after its sections (such as a symbol table) comes last; its
    // certificate table does not, since the signature cannot survive the change.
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

    auto initialized = (juce::uint64) Pe::read32 (optional + Pe::sizeOfInitializedDataField) + rawSize;
    const juce::uint64 replaced = plan.appendedSection ? 0 : sections[r].sizeOfRawData;
    initialized = initialized > replaced ? initialized - replaced : 0;
    Pe::write32 (optional + Pe::sizeOfInitializedDataField, (juce::uint32) juce::jmin (initialized, maxImageSize));
    Pe::write32 (optional + Pe::sizeOfImageField, (juce::uint32) va);
    Pe::write32 (optional + Pe::checksumField, 0);
    plan.checksumOffset = stub.optionalHeader + Pe::checksumField;
    plan.payloadSize = payloadSize;
    plan.head.append (tree.getData(), tree.getSize());

    if (va > maxImageSize || plan.head.getSize() + payloadSize + plan.tail.getSize() > maxImageSize)
        return tooLarge (payloadSize);

    return juce::Result::ok();
}
