#include "PackageFacts.h"
#include "CompoundFile.h"
#include "InstallerDatabase.h"
#include "SummaryInformation.h"

namespace
{
    constexpr int noncompressedFile = 0x2000, compressedFile = 0x4000;   // the File table's Attributes
    constexpr int compressedByDefault = 2;                                // Word Count

    /** Where the package's files come from: the cabinets that the Media table names (an
        embedded one is a stream of the package, marked with "#") and the files that the
        File table keeps out of them.
    */
    juce::Result readFileLocations (CompoundFile& file, PackageFacts& facts)
    {
        auto media = InstallerDatabase::visitTable (file, "Media", { { "Cabinet", true } }, [&facts] (const juce::StringArray& cells)
        {
            // A hostile table may name thousands; a few show what the package is.
            auto& names = cells[0].startsWithChar ('#') ? facts.embeddedCabinets : facts.externalCabinets;

            if (cells[0].isNotEmpty() && names.size() < 100)
                names.addIfNotAlreadyThere (cells[0].trimCharactersAtStart ("#"));

            return juce::Result::ok();
        });

        if (media.failed())
            return media;

        // Without a Word Count the package's default cannot be told; its files are taken to
        // be compressed, so that only an explicit attribute refuses the package.
        const bool compressedDefault = (facts.wordCount.value_or (compressedByDefault) & compressedByDefault) != 0;

        return InstallerDatabase::visitTable (file, "File", { { "FileName", true }, { "Attributes", false } },
                                              [&] (const juce::StringArray& cells)
        {
            const auto attributes = cells[1].getIntValue();
            const bool compressed = (attributes & compressedFile) != 0
                                     || (compressedDefault && (attributes & noncompressedFile) == 0);

            if (! compressed && facts.uncompressedFiles++ == 0)
                facts.firstUncompressedFile = cells[0].fromLastOccurrenceOf ("|", false, false);

            return juce::Result::ok();
        });
    }
}

juce::Result readPackageFacts (juce::InputStream& package, PackageFacts& facts)
{
    facts = {};
    CompoundFile file;

    if (auto r = file.open (package); r.failed())
        return r;

    facts.signature = file.findStream (u"\u0005DigitalSignature") >= 0;

    if (auto entry = file.findStream (u"\u0005SummaryInformation"); entry >= 0)
    {
        juce::MemoryBlock bytes;
        facts.summary = file.readStream (entry, bytes);

        if (facts.summary.wasOk())
            facts.summary = readSummaryInformation (bytes.getData(), bytes.getSize(), facts);
    }

    facts.tables = readFileLocations (file, facts);
    return juce::Result::ok();
}
