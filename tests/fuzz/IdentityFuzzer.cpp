// Feeds arbitrary bytes to the readers of a product's identity: the package readers, and the
// readers of version information, icons, icon groups and string tables, and to the text
// checks and encoders. Whatever the bytes, each must end without crashing or reading
// outside them, and what a reader accepts must come back the same from its writer and the
// reader again; an icon's images take no more than the file, and no UTF-16 that the
// encoder writes holds half a surrogate pair.

#include "CodePageText.h"
#include "CommandLine.h"
#include "IconResource.h"
#include "InstallerDatabase.h"
#include "PackageFacts.h"
#include "PackageTestData.h"
#include "StringTableResource.h"
#include "SummaryInformation.h"
#include "Utf16.h"
#include "VersionResource.h"

#include <cstdlib>

namespace
{
    enum Reader { package, version, icon, iconGroup, stringTable, text, readers };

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

        const char words[] = "\x03J\xc3\xb6r \xf0\x9f\x98\x80 \x82\xa0 \xed\xa0\x80";
        writeSeed (folder, "text", text, words, sizeof (words) - 1);
    }

    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    bool pairsEverySurrogate (const std::u16string& units)
    {
        return isWellFormedUtf16 (units.c_str()) && units.find (u'\0') == std::u16string::npos;
    }

    /** The bytes as a command-line argument, as package text in a code page the next byte
        picks, and as UTF-16 units: whatever comes in, the encoder's units pair their
        surrogates, and text that was well-formed comes back from them the same.
    */
    void checkText (const uint8_t* bytes, size_t length)
    {
        std::string argument (reinterpret_cast<const char*> (bytes), length);
        argument = argument.substr (0, argument.find ('\0'));

        if (isWellFormedUtf8 (argument.c_str()))
        {
            auto given = juce::String::fromUTF8 (argument.data(), (int) argument.size());
            auto units = Utf16::encode (given);
            check (pairsEverySurrogate (units) && given.toStdString() == argument);
            check (Utf16::decode (reinterpret_cast<const juce::uint8*> (units.data()), units.size()) == given);
        }

        static constexpr juce::uint32 codePages[] = { 0, 1252, 65001, 932, 936, 949, 950, 1251, 1250, 28591, 20127 };
        auto decoded = decodeCodePage (reinterpret_cast<const char*> (bytes), length,
                                       codePages[(length > 0 ? bytes[0] : 0) % std::size (codePages)]);
        check (pairsEverySurrogate (Utf16::encode (decoded)));

        auto fromUnits = Utf16::decode (bytes, length / 2);
        check (pairsEverySurrogate (Utf16::encode (fromUnits)));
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

            // The same bytes as a whole package, and as its Summary Information alone.
            PackageFacts facts;
            in.setPosition (0);
            readPackageFacts (in, facts);
            readSummaryInformation (bytes, length, facts);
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
                juce::uint64 taken = 0;

                for (size_t i = 0; i < images.size(); ++i)
                {
                    ids.push_back ((juce::uint16) (i + 1));
                    taken += images[i].size;
                    check (images[i].data >= bytes && images[i].data + images[i].size <= bytes + length);
                }

                check (taken <= length);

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

        case text:
            checkText (bytes, length);
            break;

        default:
            break;
    }

    return 0;
}
