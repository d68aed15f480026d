// Feeds arbitrary bytes to the readers of a product's identity: the package reader, and the
// readers of version information, icons, icon groups and string tables. Whatever the bytes,
// each must end without crashing or reading outside them, and what a reader accepts must
// come back the same from its writer and the reader again.

#include "IconResources.h"
#include "InstallerDatabase.h"
#include "PackageTestData.h"
#include "StringTableResource.h"
#include "VersionResource.h"

#include <cstdlib>

namespace
{
    enum Reader { package, version, icon, iconGroup, stringTable, readers };

    void writeSeed (const juce::File& folder, const char* name, Reader reader, const void* data, size_t size)
    {
        juce::MemoryOutputStream seed;
        seed.writeByte ((char) reader);
        seed.write (data, size);
        folder.getChildFile (name).replaceWithData (seed.getData(), seed.getDataSize());
    }

    /** What the writers make, for the corpus that run-fuzzer.sh starts from. */
    void writeSeeds (const juce::File& folder)
    {
        pkgtest::Package p;
        p.rows = { { "ProductName", "J\xc3\xb6r \xe2\x82\xac" }, { "ProductVersion", "1.2.3" }, { "Big", std::string (5000, 'x') } };
        p.codePage = 65001;
        p.longReferences = true;
        p.sectorShift = 12;
        auto bytes = pkgtest::build (p);
        writeSeed (folder, "package-4096", package, bytes.data(), bytes.size());

        VersionInfo info;
        info.strings = { { "ProductName", "Jor" }, { "ProductVersion", "1.0" } };
        juce::MemoryBlock block;
        buildVersionResource (info, block);
        writeSeed (folder, "version", version, block.getData(), block.getSize());

        StringTableBlock strings;
        strings[1] = JOR_DEFAULT_TITLE;
        strings[2] = "Please wait";
        encodeStringTableBlock (strings, block);
        writeSeed (folder, "strings", stringTable, block.getData(), block.getSize());

        block = buildIconGroup (std::vector<IconImage> (2), { 1, 2 });
        writeSeed (folder, "group", iconGroup, block.getData(), block.getSize());
    }

    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (auto folder = std::getenv ("JOR_FUZZ_SEEDS"))
        writeSeeds (juce::File (folder));

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto* bytes = data + 1;
    const auto length = size - 1;

    switch (data[0] % readers)
    {
        case package:
        {
            PropertyRows rows;
            juce::MemoryInputStream in (bytes, length, false);
            readPropertyTable (in, rows);
            break;
        }

        case version:
        {
            VersionInfo info, back;
            juce::MemoryBlock built;

            if (readVersionResource (bytes, length, info).wasOk() && buildVersionResource (info, built).wasOk())
            {
                check (readVersionResource (built.getData(), built.getSize(), back).wasOk());
                check (back.strings == info.strings && back.fileVersion == info.fileVersion && back.productVersion == info.productVersion);
            }

            break;
        }

        case icon:
        {
            std::vector<IconImage> images;
            std::vector<juce::uint16> ids, back;

            if (readIconFile (bytes, length, images).wasOk())
            {
                for (size_t i = 0; i < images.size(); ++i)
                    ids.push_back ((juce::uint16) (i + 1));

                auto group = buildIconGroup (images, ids);
                check (readIconGroup (group.getData(), group.getSize(), back).wasOk() && back == ids);
            }

            break;
        }

        case iconGroup:
        {
            std::vector<juce::uint16> ids;
            readIconGroup (bytes, length, ids);
            break;
        }

        case stringTable:
        {
            StringTableBlock strings, back;
            juce::MemoryBlock block;

            if (decodeStringTableBlock (bytes, length, strings).wasOk())
            {
                check (encodeStringTableBlock (strings, block).wasOk());
                check (decodeStringTableBlock (block.getData(), block.getSize(), back).wasOk() && back == strings);
            }

            break;
        }

        default:
            break;
    }

    return 0;
}
