/*
 * Runs jorpack list: it opens and reads a payload or launcher, lets reportPackages check the
 * stream and read both packages, then prints the result as aligned text or as one JSON object.
 * Package properties, package facts and launcher version information all pass through Fields,
 * ordered name and value pairs, so both outputs show the same fields in the same order. A failure
 * found before printing leaves stdout empty. A stream whose checksum does not match is printed
 * first and then failed.
 */
#include "ListCommand.h"
#include "PackageReport.h"
#include "PackerCommands.h"

#include <iostream>

namespace PackerCommands
{
    namespace
    {
        using Fields = std::vector<std::pair<juce::String, juce::String>>;

        Fields fieldsOf (const PackageProperties& p)
        {
            // These names are both the text labels and the JSON keys, so renaming one changes the
            // JSON that deployment tools read.
            return { { "ProductName", p.productName }, { "ProductVersion", p.productVersion }, { "Manufacturer", p.manufacturer },
                     { "ProductCode", p.productCode }, { "UpgradeCode", p.upgradeCode } };
        }

        /** The launcher's own version information that Explorer and deployment tools show. */
        Fields fieldsOf (const VersionInfo& v)
        {
            Fields fields;

            // Standard string names of a Windows version resource, each looked up with get; the
            // vector keeps this order for both outputs.
            for (auto name : { "ProductName", "FileDescription", "CompanyName", "ProductVersion", "FileVersion", "OriginalFilename" })
                fields.push_back ({ name, v.get (name) });

            return fields;
        }

        /** An object of the fields in their order; values not known (nothing read) are null. */
        juce::var jsonObject (const Fields& fields, bool known)
        {
            // The var returned holds the reference-counted object, so nothing deletes it here.
            // With known false every key is still written, as null, so readers see the same keys
            // whether or not the version was read.
            auto object = new juce::DynamicObject();

            for (auto& [name, value] : fields)
                object->setProperty (name, known ? juce::var (value) : juce::var());

            return juce::var (object);
        }

        /** juce::JSON writes a BEL as "\a", which JSON does not have: it goes out as \u0007.
            Only a BEL can make that pair, as a backslash of the text is written doubled.
        */
        std::string validJson (const juce::String& text)
        {
            std::string written = text.toStdString(), out;
            out.reserve (written.size());

            for (size_t i = 0; i < written.size(); ++i)
            {
                out += written[i];

                if (written[i] == '\\' && i + 1 < written.size())
                {
                    ++i;
                    out += written[i] == 'a' ? std::string ("u0007") : std::string (1, written[i]);
                }
            }

            return out;
        }

        //==============================================================================
        /** What decides where a package installs and whether it installs on its own, as list
            prints it.
        */
        Fields factsOf (const PackageFacts& f)
        {
            auto listOf = [] (const juce::StringArray& items, const char* none)
            {
                return items.isEmpty() ? juce::String (none) : items.joinIntoString (", ");
            };

            // An empty platform or language list reads "unknown", an empty cabinet list "none",
            // and a missing schema "unknown".
            return { { "Platform", f.platform.isEmpty() ? juce::String ("unknown") : f.platform },
                     { "Languages", listOf (f.languages, "unknown") },
                     { "Schema", f.schema.has_value() ? juce::String (*f.schema) : juce::String ("unknown") },
                     { "Embedded cabinets", listOf (f.embeddedCabinets, "none") },
                     { "External cabinets", listOf (f.externalCabinets, "none") },
                     { "Signature", f.signature ? "present" : "none" } };
        }

        /** The same as JSON values; what could not be read is null. */
        void addFacts (juce::DynamicObject& package, const PackageFacts& f)
        {
            // Unlike the text form, an empty list becomes an empty array, while an empty platform
            // and a missing schema become null; the schema goes out as an int.
            auto listOf = [] (const juce::StringArray& items)
            {
                juce::Array<juce::var> values;

                for (auto& item : items)
                    values.add (item);

                return juce::var (values);
            };

            package.setProperty ("platform", f.platform.isEmpty() ? juce::var() : juce::var (f.platform));
            package.setProperty ("languages", listOf (f.languages));
            package.setProperty ("schema", f.schema.has_value() ? juce::var ((int) *f.schema) : juce::var());
            package.setProperty ("embeddedCabinets", listOf (f.embeddedCabinets));
            package.setProperty ("externalCabinets", listOf (f.externalCabinets));
            package.setProperty ("signed", f.signature);
        }

        void printJson (const PayloadInput& input, const PayloadSummary& summary, const std::array<PackageReport, 2>& packages)
        {
            auto flavours = new juce::DynamicObject();

            for (int i = 0; i < 2; ++i)
            {
                // Index 0 is the 32-bit package, keyed x86, as printPlain also orders them.
                auto& p = packages[(size_t) i];
                // A hash means the package was read at all: without one, sha256 and the five
                // properties are null and no facts are added, though the size is still given.
                const bool hashed = p.sha256.isNotEmpty();
                auto package = new juce::DynamicObject();
                package->setProperty ("size", p.size);
                package->setProperty ("sha256", hashed ? juce::var (p.sha256) : juce::var());

                // Only for a package that was read but whose tables were not; its properties are
                // then null too.
                if (hashed && p.tables.failed())
                    package->setProperty ("tablesUnreadable", p.tables.getErrorMessage());

                for (auto& [name, value] : fieldsOf (p.properties))
                    package->setProperty (name, hashed && p.tables.wasOk() ? juce::var (value) : juce::var());

                if (hashed)
                    addFacts (*package, p.facts);

                flavours->setProperty (i == 0 ? "x86" : "x64", juce::var (package));
            }

            auto payload = new juce::DynamicObject();
            payload->setProperty ("slotPairs", (juce::int64) PayloadFormat::slotPairCount (summary.header));
            payload->setProperty ("decompressedLength", (juce::int64) summary.decompressedLength);
            payload->setProperty ("checksumMatches", summary.checksumMatches);

            juce::var launcher;

            if (input.version.has_value())
            {
                // When the version information could not be read, its fields are null and
                // versionUnreadable carries the error; with no version information at all,
                // launcher stays a void var, written as null.
                launcher = jsonObject (fieldsOf (*input.version), input.versionRead.wasOk());

                if (input.versionRead.failed())
                    launcher.getDynamicObject()->setProperty ("versionUnreadable", input.versionRead.getErrorMessage());
            }

            auto all = new juce::DynamicObject();
            all->setProperty ("packages", juce::var (flavours));
            all->setProperty ("payload", juce::var (payload));
            all->setProperty ("launcher", launcher);
            std::cout << validJson (juce::JSON::toString (juce::var (all))) << std::endl;
        }

        /** A package's words may hold escape sequences and line breaks that would retitle the
            terminal or forge a line of their own: they are shown as error messages show them.
        */
        void printFields (const Fields& fields)
        {
            // Label and colon are padded to 19 columns, which after the two-space indent puts each
            // value at column 21, where printPlain's fixed labels such as "slot pairs:" also end.
            for (auto& [name, value] : fields)
                std::cout << "  " << (name + ":").paddedRight (' ', 19) << asOneLine (value, 4000) << "\n";
        }

        void printPlain (const PayloadInput& input, const PayloadSummary& summary, const std::array<PackageReport, 2>& packages)
        {
            for (int i = 0; i < 2; ++i)
            {
                auto& p = packages[(size_t) i];
                std::cout << (i == 0 ? "32-bit" : "64-bit") << " package:      " << p.size << " bytes, "
                          << PayloadFormat::blockCount (p.size) << " blocks\n";

                // A package without a hash was not read: only its size line is shown.
                if (p.sha256.isEmpty())
                    continue;

                printFields ({ { "SHA-256", p.sha256 } });

                // Unreadable tables replace the five properties with one line; the facts below are
                // still printed.
                if (p.tables.failed())
                    printFields ({ { "tables", "cannot be read: " + p.tables.getErrorMessage() } });
                else
                    printFields (fieldsOf (p.properties));

                printFields (factsOf (p.facts));
            }

            std::cout << "slot pairs:          " << PayloadFormat::slotPairCount (summary.header) << "\n"
                      << "decompressed length: " << summary.decompressedLength
                      << " (expected " << PayloadFormat::decompressedLength (summary.header) << ")\n"
                      << "stream:              " << (summary.checksumMatches ? "complete, checksum matches" : "DAMAGED") << "\n";

            if (input.version.has_value())
            {
                std::cout << "launcher:\n";
                printFields (input.versionRead.failed() ? Fields { { "version", "cannot be read: " + input.versionRead.getErrorMessage() } }
                                                        : fieldsOf (*input.version));
            }

            std::cout << std::flush;
        }
    }

    //==============================================================================
    juce::Result list (const CommandLine& args)
    {
        PayloadInput input;

        if (auto opened = inOrder ({ [&] { return input.open (args.files[0]); }, [&] { return input.read(); } }); opened.failed())
            return opened;

        // Only a payload larger than progressThreshold gets a progress line.
        const bool verbose = (juce::int64) input.payload.size > progressThreshold;
        PayloadSummary summary;
        std::array<PackageReport, 2> packages;

        // The callback gets a fraction and shows a whole percent: 0.375 shows 37. Returning
        // keepGoing lets an interrupt stop the check, which then reports summary.stopped.
        auto reported = reportPackages (input.source(), [verbose] (double progress)
        {
            if (verbose)
                showProgress ("checking", (int) (progress * 100));

            return keepGoing();
        }, summary, packages);

        if (verbose)
            endProgress();

        if (reported.failed())
            return reported;

        if (summary.stopped)
            return juce::Result::fail ("interrupted while checking " + input.name);

        if (auto unchanged = input.finished(); unchanged.failed())
            return unchanged;

        // Without a header there is nothing to report, so this fails before printing; a damaged
        // stream past the header is printed first.
        if (! summary.hasHeader)
            return juce::Result::fail ("payload " + input.name + " does not check out: " + summary.problem);

        if (args.has ("--json"))
            printJson (input, summary, packages);
        else
            printPlain (input, summary, packages);

        // The report is already out; a checksum that does not match still fails the command, which
        // run turns into exit status 1.
        if (! summary.checksumMatches)
            return juce::Result::fail ("payload " + input.name + " does not check out: " + summary.problem);

        return juce::Result::ok();
    }
}
