#pragma once

#include "PeResources.h"

#include <map>
#include <string>

/** Small 32-bit program images, laid out from the format's rules, for the packer's PE tests. */
namespace petest
{
    struct Section
    {
        std::string name;
        std::string data;
        juce::uint32 characteristics = Pe::initializedData | Pe::readable;
    };

    struct Image
    {
        std::vector<Section> sections;
        std::map<int, PeDirectory> directories;
        int resourceSection = -1;               // this section's data is a tree of `resources`
        std::vector<PeResource> resources;
        std::string overlay;                    // after the sections, named as the symbol table
        std::string certificates;               // after the overlay, named by the security directory
        juce::uint32 sizeOfHeaders = 0x400;
        juce::uint16 machine = 0x14c, magic = 0x10b;
    };

    constexpr juce::uint32 sectionAlignment = 0x1000, fileAlignment = 0x200;

    /** Where section `index` is loaded: one after another from 0x1000. */
    juce::uint32 sectionRva (const Image& image, size_t index);

    std::string build (const Image& image);

    /** The resource section that the packer lays out for these resources at rva. */
    juce::MemoryBlock layOut (const std::vector<PeResource>& resources, juce::uint32 rva);

    /** An image like a linker makes one: .text, .rsrc with an icon group, a manifest and a
        version, then a discardable .reloc that the relocation directory points at.
    */
    Image typicalStub();

    /** A resource with the given place in the tree whose bytes live in `bytes`. */
    PeResource resource (ResourceId type, ResourceId name, juce::uint32 language, const std::string& bytes);

    juce::uint32 read32 (const std::string& image, size_t offset);
}
