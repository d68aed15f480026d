#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>
#include <vector>

/** A version's four 16-bit numbers, as the fixed part of version information holds them. */
using VersionNumbers = std::array<juce::uint16, 4>;

/** Reads a version of one to four numbers separated by dots ("2.5", "1.0.1234.5"); missing
    numbers are 0. Windows Installer's own versions are a.b.c. Anything else, or a number
    above 65535, fails with a message that says what is wrong with the text.
*/
juce::Result parseVersionNumbers (const juce::String& text, VersionNumbers& numbers);

/** The version information resource (RT_VERSION, name 1) of a Windows program: the fixed
    numbers Windows compares, and the strings Explorer, SmartScreen and AppLocker show.
*/
struct VersionInfo
{
    static constexpr juce::uint32 resourceType = 16;

    /** The longest text that a launcher's version information takes for one name, so that
        all of them together fit its 64 KiB: far beyond any real product's name.
    */
    static constexpr int longestText = 4096;

    VersionNumbers fileVersion {}, productVersion {};
    juce::uint32 fileFlagsMask = 0x3f, fileFlags = 0;
    juce::uint32 fileOS = 0x40004;              // VOS_NT_WINDOWS32
    juce::uint32 fileType = 1, fileSubtype = 0; // VFT_APP

    /** Name and value, in the order written: CompanyName, FileDescription, ProductName, ... */
    std::vector<std::pair<juce::String, juce::String>> strings;

    /** The value of a string, or empty. */
    juce::String get (const juce::String& name) const;

    /** Replaces the string's value, or adds the string at the end. */
    void set (const juce::String& name, const juce::String& value);
};

/** Lays out the resource: the fixed numbers, the strings in block 040904B0 (US English,
    UTF-16) and the translation 0x0409/1200, as a resource compiler would. Fails when the
    whole would not fit the format's 64 KiB.
*/
juce::Result buildVersionResource (const VersionInfo& info, juce::MemoryBlock& resource);

/** Reads a resource as buildVersionResource or a resource compiler writes it, whatever the
    bytes: the fixed numbers and the strings of block 040904B0, or of the first block when
    there is none of that language. Fails with a message such as "is cut short".
*/
juce::Result readVersionResource (const void* data, size_t size, VersionInfo& info);
