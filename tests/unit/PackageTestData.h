#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

/** Small Windows Installer packages, laid out from the format's rules, for what wixl cannot
    make: sectors of 4096 bytes, long string references, UTF-8, and damage.
*/
namespace pkgtest
{
    struct Stream
    {
        std::u16string name;
        std::string bytes;
    };

    /** A compound file (major version 3 for 512-byte sectors, 4 for 4096) with the streams in
        its root storage: those under 4096 bytes in the mini stream, the others in sectors.
    */
    std::string compoundFile (const std::vector<Stream>& streams, int sectorShift);

    struct Package
    {
        std::vector<std::pair<std::string, std::string>> rows;     // the Property table, in code page bytes
        juce::uint32 codePage = 1252;
        bool longReferences = false;
        int sectorShift = 9;
        std::function<void (std::vector<Stream>&)> damage;          // changes the streams before the layout
    };

    /** A package whose database holds the string pool, the column catalogue and a Property table. */
    std::string build (const Package& package);

    juce::uint32 read32 (const std::string& bytes, size_t offset);
    void write32 (std::string& bytes, size_t offset, juce::uint32 value);
}
