#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One image of an icon: the fields of its directory entry, and its bytes (a device-
    independent bitmap with its transparency mask, or a PNG).
*/
struct IconImage
{
    juce::uint8 width = 0, height = 0;          // 0 means 256 pixels
    juce::uint8 colourCount = 0;
    juce::uint16 planes = 0, bitCount = 0;
    const juce::uint8* data = nullptr;          // inside the bytes that were read
    juce::uint32 size = 0;
};

/** Resource types of a program's icons: the images, and the groups that name them by id. */
namespace IconResource
{
    constexpr juce::uint32 imageType = 3;       // RT_ICON
    constexpr juce::uint32 groupType = 14;      // RT_GROUP_ICON

    /** The largest .ico file taken, checked before it is read: real ones are well under. */
    constexpr juce::uint64 largestFile = 4 * 1024 * 1024;
}

/** Fails, naming the file by description, for an .ico file larger than any real one. */
juce::Result checkIconFileSize (juce::uint64 size, const juce::String& description);

/** Checks an .ico file as Windows will read it: its directory, then each image's place in the
    file and its header (bitmap dimensions, depth and every byte its pixels and mask need, or
    a PNG's header of at most 256 by 256 pixels and its chunks to its end), each image
    exactly the size its header needs, and no two sharing bytes, so that the images take no
    more than the file. An entry that leaves its depth at 0 gets the image's.
    The images point into data. On failure the message completes a sentence that begins
    with the file's name ("is not an icon file (...)", "is damaged: image 2 ...").
*/
juce::Result readIconFile (const void* data, size_t size, std::vector<IconImage>& images);

/** An icon group resource (RT_GROUP_ICON) for the images, whose RT_ICON resources have the ids. */
juce::MemoryBlock buildIconGroup (const std::vector<IconImage>& images, const std::vector<juce::uint16>& ids);

/** The ids of the RT_ICON resources that an icon group resource names. */
juce::Result readIconGroup (const void* data, size_t size, std::vector<juce::uint16>& ids);
