#pragma once

#include <juce_core/juce_core.h>

/** What the readers of stubs, packages, icons and version information share: the
    little-endian fields of every format they read, and the one way they say that an input
    is not what it claims to be.
*/
namespace BinaryReading
{
    inline juce::uint16 read16 (const void* p) noexcept   { return juce::ByteOrder::littleEndianShort (p); }
    inline juce::uint32 read32 (const void* p) noexcept   { return juce::ByteOrder::littleEndianInt (p); }

    /** The failure of a reader, completed by the caller with the file's name in front. */
    inline juce::Result damaged (const juce::String& why)
    {
        return juce::Result::fail ("is damaged: " + why);
    }
}
