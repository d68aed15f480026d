/*
 * Builds small PE images for the tests from an Image description. build writes the MZ and PE
 * signatures, the file and optional header fields and the section table into a zeroed header area
 * of sizeOfHeaders bytes. It then appends each section's data padded to fileAlignment, followed by
 * the overlay and the certificates. sectionRva and build's loop place sections in memory by the
 * same rule, so addresses computed before building agree with the built headers. When
 * resourceSection is set, that section's data is replaced by the tree layOut makes for the
 * resources at the section's address.
 */
#include "PeTestImage.h"

#include <gtest/gtest.h>

namespace petest
{
    namespace
    {
        // The PE header starts at 0x40, and its offset is written at 0x3c. The optional header
        // follows the 4-byte signature and 20-byte file header, and the section table follows a
        // 224-byte optional header, at 0x138.
        constexpr size_t peHeader = 0x40, optionalHeader = peHeader + 24, sectionTable = optionalHeader + 224;

        void put16 (std::string& s, size_t at, juce::uint16 v)   { Pe::write16 (&s[at], v); }
        void put32 (std::string& s, size_t at, juce::uint32 v)   { Pe::write32 (&s[at], v); }

        juce::uint32 alignUp (size_t v, juce::uint32 a)          { return (juce::uint32) Pe::alignUp (v, a); }

        // Function-local statics keep these strings alive for the whole run, so the resources
        // typicalStub makes from them still point at valid bytes after it returns.
        const std::string& iconGroup()  { static const std::string s ("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x68\4\0\0\1\0", 20); return s; }
        const std::string& icon()       { static const std::string s (1128, '\x42'); return s; }
        const std::string& manifest()   { static const std::string s ("<assembly manifestVersion=\"1.0\"/>"); return s; }
        const std::string& version()    { static const std::string s (272, '\x16'); return s; }
    }

    juce::uint32 sectionRva (const Image& image, size_t index)
    {
        // Section 0 starts at 0x1000, and each later section at the next multiple of
        // sectionAlignment past the previous end. An empty section counts as one byte, so it still
        // takes a page: after a 3000-byte .text section 1 is at 0x2000, and an empty section 1
        // puts section 2 at 0x3000. Only image.sections as given is read, so a resource section's
        // placeholder must already have the tree's size.
        juce::uint32 va = sectionAlignment;

        for (size_t i = 0; i < index; ++i)
            va = alignUp (va + juce::jmax ((size_t) 1, image.sections[i].data.size()), sectionAlignment);

        return va;
    }

    std::string build (const Image& wanted)
    {
        auto sections = wanted.sections;

        if (wanted.resourceSection >= 0)
        {
            // The tree is made for the address the section gets in the built image, which depends
            // only on the sections before it.
            auto va = sectionRva (wanted, (size_t) wanted.resourceSection);
            auto tree = layOut (wanted.resources, va);
            sections[(size_t) wanted.resourceSection].data.assign (static_cast<const char*> (tree.getData()), tree.getSize());
        }

        // The header area starts zeroed, so fields not written stay zero, and so does the unused
        // end of each 8-byte section name.
        std::string image (wanted.sizeOfHeaders, '\0');
        image[0] = 'M';
        image[1] = 'Z';
        put32 (image, 0x3c, (juce::uint32) peHeader);
        image.replace (peHeader, 4, std::string ("PE\0\0", 4));
        put16 (image, peHeader + 4, wanted.machine);
        put16 (image, peHeader + 6, (juce::uint16) sections.size());
        // 224 is the optional header's size, the same gap that puts sectionTable 224 bytes after
        // optionalHeader.
        put16 (image, peHeader + 20, 224);
        put16 (image, peHeader + 22, 0x0102);
        put16 (image, optionalHeader, wanted.magic);
        put32 (image, optionalHeader + 32, sectionAlignment);
        put32 (image, optionalHeader + 36, fileAlignment);
        put32 (image, optionalHeader + 60, wanted.sizeOfHeaders);
        put32 (image, optionalHeader + 92, 16);

        juce::uint32 va = sectionAlignment;

        for (size_t i = 0; i < sections.size(); ++i)
        {
            auto& s = sections[i];
            auto header = sectionTable + 40 * i;
            image.replace (header, juce::jmin ((size_t) 8, s.name.size()), s.name.substr (0, 8));
            put32 (image, header + Pe::virtualSizeField, (juce::uint32) s.data.size());
            put32 (image, header + Pe::virtualAddressField, va);
            put32 (image, header + Pe::sizeOfRawDataField, alignUp (s.data.size(), fileAlignment));
            // An empty section gets no file offset. The others point at where their data is about
            // to be appended, which stays a multiple of fileAlignment because each earlier step
            // padded to it and the default sizeOfHeaders is 0x400.
            put32 (image, header + Pe::pointerToRawDataField, s.data.empty() ? 0 : (juce::uint32) image.size());
            put32 (image, header + Pe::characteristicsField, s.characteristics);
            image += s.data;
            image.resize (alignUp (image.size(), fileAlignment), '\0');
            va = alignUp (va + juce::jmax ((size_t) 1, s.data.size()), sectionAlignment);
        }

        // After the loop va is the aligned end of the last section, which becomes the size of the
        // image.
        put32 (image, optionalHeader + Pe::sizeOfImageField, va);

        if (! wanted.overlay.empty())
            put32 (image, peHeader + Pe::pointerToSymbolTableField, (juce::uint32) image.size());

        image += wanted.overlay;
        auto directories = wanted.directories;

        if (! wanted.certificates.empty())
            directories[Pe::securityDirectory] = { (juce::uint32) image.size(), (juce::uint32) wanted.certificates.size() };

        if (wanted.resourceSection >= 0)
            directories[Pe::resourceDirectory] = { sectionRva (wanted, (size_t) wanted.resourceSection),
                                                   (juce::uint32) sections[(size_t) wanted.resourceSection].data.size() };

        // Entries from wanted.directories are kept unless the security or resource entry above
        // replaced them. Each entry takes 8 bytes at its index, address first, then size.
        for (auto& [index, d] : directories)
        {
            put32 (image, optionalHeader + Pe::dataDirectoriesField + 8 * (size_t) index, d.address);
            put32 (image, optionalHeader + Pe::dataDirectoriesField + 8 * (size_t) index + 4, d.size);
        }

        return image + wanted.certificates;
    }

    juce::MemoryBlock layOut (const std::vector<PeResource>& resources, juce::uint32 rva)
    {
        juce::MemoryBlock tree;
        auto laidOut = layOutResourceSection (resources, rva, 0xffffffffu, tree);
        // A layout failure marks the test as failed, but the function still returns whatever tree
        // holds.
        EXPECT_TRUE (laidOut.wasOk()) << laidOut.getErrorMessage();
        return tree;
    }

    Image typicalStub()
    {
        Image stub;
        // .rsrc starts empty and .reloc holds 12 bytes, which the relocation directory set below
        // points at.
        stub.sections = { { ".text", std::string (3000, '\xc3'), 0x60000020 },
                          { ".rsrc", {} },
                          { ".reloc", std::string ("\0\x10\0\0\x0c\0\0\0\x10\x30\0\0", 12), Pe::initializedData | Pe::readable | Pe::discardable } };
        stub.resourceSection = 1;
        stub.resources = { resource (ResourceId::of (3), ResourceId::of (1), 0, icon()),
                           resource (ResourceId::of (14), ResourceId::of (u"IDR_MAINFRAME"), 0, iconGroup()),
                           resource (ResourceId::of (24), ResourceId::of (1), 0, manifest()),
                           resource (ResourceId::of (16), ResourceId::of (1), 0, version()) };

        // The tree's size does not depend on where it goes, so .reloc's address is known now.
        stub.sections[1].data.assign (layOut (stub.resources, 0).getSize(), '\0');
        stub.directories[Pe::relocationDirectory] = { sectionRva (stub, 2), 12 };
        return stub;
    }

    PeResource resource (ResourceId type, ResourceId name, juce::uint32 language, const std::string& bytes)
    {
        // The resource is given bytes.data() and bytes.size(), so bytes must outlive it; the code
        // page is always 1252 and the language becomes a numeric id.
        return { std::move (type), std::move (name), ResourceId::of (language), 1252, bytes.data(), bytes.size() };
    }

    juce::uint32 read32 (const std::string& image, size_t offset)
    {
        // Reads the 32-bit value at a file offset of a built image, which the tests use to inspect
        // header fields.
        return Pe::read32 (image.data() + offset);
    }
}
