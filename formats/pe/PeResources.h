#pragma once

#include "PeImage.h"

#include <string>

/** A resource type, name or language: a number, or a string. */
struct ResourceId
{
    bool named = false;
    juce::uint32 number = 0;
    std::u16string name;

    static ResourceId of (juce::uint32 n)               { return { false, n, {} }; }
    static ResourceId of (std::u16string s)             { return { true, 0, std::move (s) }; }

    /** The order Windows searches a resource directory in: strings first, compared without
        regard to case, then numbers ascending. Negative, zero or positive like strcmp.
    */
    static int compare (const ResourceId& a, const ResourceId& b) noexcept;

    bool operator== (const ResourceId& other) const noexcept   { return named == other.named && number == other.number && name == other.name; }
};

/** One resource: its place in the tree and its bytes. */
struct PeResource
{
    ResourceId type, name, language;
    juce::uint32 codePage = 0;

    /** The type at level 0 of the tree, the name at 1, the language at 2. */
    const ResourceId& key (int level) const noexcept   { return level == 0 ? type : level == 1 ? name : language; }
    ResourceId& key (int level) noexcept               { return level == 0 ? type : level == 1 ? name : language; }

    /** The bytes; null for the one resource whose bytes a writer appends itself, and for
        those that lie beyond what is held of an image that is read in part.
    */
    const void* data = nullptr;
    juce::uint64 size = 0;

    /** Where a resource that was read from an image lies in its file. */
    juce::uint64 fileOffset = 0;
};

/** The resource type that holds raw data (RT_RCDATA). */
constexpr juce::uint32 rcDataType = 10;

/** The most resources that the packer reads or writes: more than any real program has, and
    what a resource table's 16-bit entry count can hold.
*/
constexpr size_t maxResources = 65535;

/** Reads every resource of the image, in the order of its tree. Fails, with a message that
    completes a sentence beginning with the file's name, when the image has no resources, the
    tree does not fit inside it, or it would cost more than the file's size in work or memory:
    a tree that shares its tables, names or data many times over is refused (data shared by
    several resources counts once).
*/
juce::Result readResources (const PeImage& image, std::vector<PeResource>& resources);

/** The first resource of that type and name, in whichever language. */
std::optional<PeResource> findResource (const std::vector<PeResource>& resources, const ResourceId& type, const ResourceId& name);

/** Lays out a resource section that is loaded at sectionRva: the directory tree sorted as
    Windows searches it, the name strings, then each resource's bytes, 8-byte aligned.
    Resources that share their bytes (the same data and size) share them in the section too.

    At most one resource may come without data: its bytes go last, straight after the
    returned ones, and the caller writes them. The returned bytes are then a multiple of 8.

    Refuses, before anything is allocated, more than maxResources resources and a section
    whose tree and bytes (the unwritten resource's included) would pass maxSize or leave the
    32-bit address space.
*/
juce::Result layOutResourceSection (std::vector<PeResource> resources, juce::uint32 sectionRva, juce::uint64 maxSize,
                                    juce::MemoryBlock& section);
