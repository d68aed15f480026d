#pragma once

#include <juce_core/juce_core.h>

#include <ProductConstants.h>

#include <array>

/** A block of a program's string table (RT_STRING): the 16 strings of ids (block - 1) * 16
    to block * 16 - 1, each stored as its length in UTF-16 units and then the units.
*/
using StringTableBlock = std::array<juce::String, 16>;

namespace StringTableResource
{
    constexpr juce::uint32 type = 6;

    /** Where the launcher's window finds its texts: block 1, language neutral, string 1 the
        window's title and string 2 its message.
    */
    constexpr juce::uint32 windowBlock = 1, windowLanguage = 0, titleId = JOR_TITLE_STRING_ID, messageId = JOR_MESSAGE_STRING_ID;
    constexpr auto defaultTitle = JOR_DEFAULT_TITLE;
    constexpr auto defaultMessage = JOR_DEFAULT_MESSAGE;

    /** The most UTF-16 units one string can have. */
    constexpr size_t maxLength = 0xffff;
}

/** Lays out a block. Fails when a string is longer than StringTableResource::maxLength units. */
juce::Result encodeStringTableBlock (const StringTableBlock& strings, juce::MemoryBlock& block);

/** Reads a block, whatever its bytes; padding after the 16th string is ignored. */
juce::Result decodeStringTableBlock (const void* data, size_t size, StringTableBlock& strings);
