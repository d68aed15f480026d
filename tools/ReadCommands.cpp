// list and extract: what a payload or a launcher holds, read through the launcher's own code.

#include "InstallerProgress.h"
#include "PackageReport.h"
#include "PackerCommands.h"
#include "PayloadStream.h"
#include "WriteOSAppropriateInstallerThread.h"

#include <iostream>
#include <sstream>

namespace PackerCommands
{
    namespace
    {
        using Fields = std::vector<std::pair<juce::String, juce::String>>;

        // The five package properties in a fixed order, with their values as they are; printJson
        // quotes them, while printPlain prints them bare.
        Fields fieldsOf (const PackageProperties& p)
        {
            return { { "ProductName", p.productName }, { "ProductVersion", p.productVersion }, { "Manufacturer", p.manufacturer },
                     { "ProductCode", p.productCode }, { "UpgradeCode", p.upgradeCode } };
        }

        /** The launcher's own version information that Explorer and deployment tools show. */
        Fields fieldsOf (const VersionInfo& v)
        {
            // Six version strings, each looked up by its own name, in the order they are listed,
            // with the values left unquoted.
            Fields fields;

            for (auto name : { "ProductName", "FileDescription", "CompanyName", "ProductVersion", "FileVersion", "OriginalFilename" })
                fields.push_back ({ name, v.get (name) });

            return fields;
        }

        /** A JSON string: quotation marks and backslashes escaped, control characters as \u00XX, the rest as UTF-8. */
        juce::String json (const juce::String& text)
        {
            juce::String quoted ("\"");

            for (auto c : text)
            {
                if (c == '"' || c == '\\')
                    quoted << '\\' << juce::String::charToString (c);
                else if (c < 0x20)
                    quoted << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    quoted << juce::String::charToString (c);
            }

            return quoted + "\"";
        }

        // The values must already be JSON text (quoted, a number, null or a nested object), since
        // only the names are quoted here. Members sit four spaces deeper than indent, and the
        // closing brace sits at indent. An empty list gives the opening brace, an empty line and
        // the closing brace.
        juce::String jsonObject (const Fields& fields, const juce::String& indent)
        {
            juce::StringArray members;

            for (auto& [name, value] : fields)
                members.add (indent + "    " + json (name) + ": " + value);

            return "{\n" + members.joinIntoString (",\n") + "\n" + indent + "}";
        }

        //==============================================================================
        /** What decides where a package installs and whether it installs on its own: as
            list prints it, or as JSON values.
        */
        Fields factsOf (const PackageFacts& f, bool asJson)
        {
            // An empty value becomes null in JSON, or the given word in plain text. Otherwise it
            // is quoted for JSON and left bare for plain text.
            auto text = [asJson] (const juce::String& value, const char* none)
            {
                return value.isEmpty() ? juce::String (asJson ? "null" : none) : asJson ? json (value) : value;
            };
            auto listOf = [asJson] (const juce::StringArray& items, const char* none)
            {
                juce::StringArray quoted;

                for (auto& item : items)
                    quoted.add (asJson ? json (item) : item);

                // JSON always gives an array, so an empty list is []. Plain text gives the word
                // for none when the list is empty, and otherwise the items joined with commas.
                return asJson ? "[" + quoted.joinIntoString (", ") + "]" : items.isEmpty() ? none : quoted.joinIntoString (", ");
            };

            // JSON keys are in camelCase and list labels are words. A missing schema is null or
            // "unknown", and the signature is a JSON boolean or present/none.
            return { { asJson ? "platform" : "Platform", text (f.platform, "unknown") },
                     { asJson ? "languages" : "Languages", listOf (f.languages, "unknown") },
                     { asJson ? "schema" : "Schema", f.schema.has_value() ? juce::String (*f.schema) : juce::String (asJson ? "null" : "unknown") },
                     { asJson ? "embeddedCabinets" : "Embedded cabinets", listOf (f.embeddedCabinets, "none") },
                     { asJson ? "externalCabinets" : "External cabinets", listOf (f.externalCabinets, "none") },
                     { asJson ? "signed" : "Signature", asJson ? (f.signature ? "true" : "false") : (f.signature ? "present" : "none") } };
        }

        void printJson (const PayloadInput& input, const PayloadSummary& summary, const std::array<PackageReport, 2>& packages)
        {
            Fields flavours;

            for (int i = 0; i < 2; ++i)
            {
                auto& p = packages[(size_t) i];
                // Size is always given. The hash is null when it is empty, and only a package with
                // a hash gets tablesUnreadable and the facts, just as printPlain skips the rest
                // for such a package.
                Fields fields { { "size", juce::String (p.size) },
                                { "sha256", p.sha256.isEmpty() ? juce::String ("null") : json (p.sha256) } };

                if (p.sha256.isNotEmpty() && p.tables.failed())
                    fields.push_back ({ "tablesUnreadable", json (p.tables.getErrorMessage()) });

                // The properties are included whatever the state of the tables.
                for (auto& [name, value] : fieldsOf (p.properties))
                    fields.push_back ({ name, json (value) });

                if (p.sha256.isNotEmpty())
                    for (auto& field : factsOf (p.facts, true))
                        fields.push_back (field);

                // Index 0 is the x86 package and index 1 is x64. The indent of eight spaces places
                // these objects inside "packages", which is itself nested four spaces inside the
                // top-level object.
                flavours.push_back ({ i == 0 ? "x86" : "x64", jsonObject (fields, "        ") });
            }

            Fields launcher;

            if (input.version.has_value())
                for (auto& [name, value] : fieldsOf (*input.version))
                    launcher.push_back ({ name, json (value) });

            Fields payload { { "slotPairs", juce::String (PayloadFormat::slotPairCount (summary.header)) },
                             { "decompressedLength", juce::String (summary.decompressedLength) },
                             { "checksumMatches", summary.checksumMatches ? "true" : "false" } };

            // The top level has no indent. launcher is null when the input has no version
            // information.
            std::cout << jsonObject ({ { "packages", jsonObject (flavours, "    ") },
                                       { "payload", jsonObject (payload, "    ") },
                                       { "launcher", input.version.has_value() ? jsonObject (launcher, "    ") : juce::String ("null") } },
                                     {}) << std::endl;
        }

        void printFields (const Fields& fields)
        {
            // Two spaces plus a 19-character padded name put each value in column 21. This matches
            // the 21-character headings written in printPlain, such as "slot pairs:" followed by
            // ten spaces.
            for (auto& [name, value] : fields)
                std::cout << "  " << (name + ":").paddedRight (' ', 19) << value << "\n";
        }

        void printPlain (const PayloadInput& input, const PayloadSummary& summary, const std::array<PackageReport, 2>& packages)
        {
            for (int i = 0; i < 2; ++i)
            {
                auto& p = packages[(size_t) i];
                std::cout << (i == 0 ? "32-bit" : "64-bit") << " package:      " << p.size << " bytes, "
                          << PayloadFormat::blockCount (p.size) << " blocks\n";

                // A package with no hash gets only its size line.
                if (p.sha256.isEmpty())
                    continue;

                printFields ({ { "SHA-256", p.sha256 } });

                // When the tables cannot be read, the error replaces the property lines.
                if (p.tables.failed())
                    printFields ({ { "tables", "cannot be read: " + p.tables.getErrorMessage() } });
                else
                    printFields (fieldsOf (p.properties));

                printFields (factsOf (p.facts, false));
            }

            // The length actually decompressed is shown next to the one the header expects, and
            // the stream is marked DAMAGED when the checksum differs.
            std::cout << "slot pairs:          " << PayloadFormat::slotPairCount (summary.header) << "\n"
                      << "decompressed length: " << summary.decompressedLength
                      << " (expected " << PayloadFormat::decompressedLength (summary.header) << ")\n"
                      << "stream:              " << (summary.checksumMatches ? "complete, checksum matches" : "DAMAGED") << "\n";

            if (input.version.has_value())
            {
                std::cout << "launcher:\n";
                // When the version information failed to read, the error is printed in place of
                // the fields.
                printFields (input.versionRead.failed() ? Fields { { "version", "cannot be read: " + input.versionRead.getErrorMessage() } }
                                                        : fieldsOf (*input.version));
            }

            std::cout << std::flush;
        }

        /** Holds back what the launcher's extraction code writes to std::cerr (its debug
            lines, off Windows) while it runs: jorpack says in one line what went wrong.
        */
        struct DebugLinesHeldBack
        {
            // held is declared before previous, so it already exists when previous's initializer
            // hands its buffer to std::cerr. The destructor body puts the old buffer back before
            // held is destroyed, and the captured lines are thrown away with it.
            DebugLinesHeldBack()    : previous (std::cerr.rdbuf (held.rdbuf())) {}
            ~DebugLinesHeldBack()   { std::cerr.rdbuf (previous); }

            std::stringstream held;
            std::streambuf* previous;
        };

        /** Runs the launcher's extraction into the (empty, closed) temporary file; true when it completed. */
        bool runExtraction (const PayloadInput& input, const juce::File& target, bool is64Bit)
        {
            // Declared first so that std::cerr stays redirected until the thread has exited and
            // the result is known.
            DebugLinesHeldBack heldBack;
            WriteOSAppropriateInstallerThread extraction;
            extraction.targetFile = target;
            extraction.is64Bit = is64Bit;
            // The payload and index come from the input that was already read. They are captured
            // by reference, which holds because this function waits for the thread to exit.
            extraction.locatePayload = [&input] { return std::optional<PayloadBytes> (input.payload); };
            extraction.locateIndex = [&input] { return input.index; };

            const bool verbose = (juce::int64) input.payload.size > progressThreshold;
            // Reset so that a 100 left from an earlier run cannot count as this one's completion.
            installerProgress = 0;
            extraction.startThread();

            // Polls every 100 ms. On interruption it asks the thread to stop but keeps waiting
            // until it has exited.
            while (! extraction.waitForThreadToExit (100))
            {
                if (interrupted)
                    extraction.signalThreadShouldExit();

                if (verbose)
                    showProgress ("extracting", juce::jmax (0, installerProgress.load()));
            }

            if (verbose)
                messages() << std::endl;

            // Success is only a progress of exactly 100; a failed or stopped run leaves it lower,
            // or at -1.
            return installerProgress == 100;
        }

        /** The extraction says only that it failed: a payload that does not check out is
            the cause if there is one, and otherwise writing the output.
        */
        juce::Result whyExtractionFailed (PayloadInput& input, OutputFile& out, const juce::String& outputName)
        {
            // Causes are tried in order: interruption, then the input's finished() check, then a
            // fresh inspection of the payload, and only then writing the output.
            if (! keepGoing())
                return juce::Result::fail ("interrupted while extracting to " + outputName);

            if (auto unchanged = input.finished(); unchanged.failed())
                return unchanged;

            // The whole payload is read again, using keepGoing as the stop callback.
            auto summary = inspectPayload (input.source(), [] (double) { return keepGoing(); });

            if (summary.stopped)
                return juce::Result::fail ("interrupted while extracting to " + outputName);

            if (! summary.checksumMatches)
                return juce::Result::fail ("cannot extract from " + input.name + ": " + summary.problem);

            // An empty reason means nothing was found about the temporary file, so a general
            // message is given instead.
            auto why = NativeFile::whyAppendingFails (out.temporaryFile());
            return out.fail (why.isNotEmpty() ? why : "the extraction could not write it");
        }
    }

    //==============================================================================
    juce::Result list (const CommandLine& args)
    {
        PayloadInput input;

        // The file is opened and then read, and a failed result is returned as it is.
        if (auto opened = inOrder ({ [&] { return input.open (args.files[0]); }, [&] { return input.read(); } }); opened.failed())
            return opened;

        const bool verbose = (juce::int64) input.payload.size > progressThreshold;
        PayloadSummary summary;
        std::array<PackageReport, 2> packages;

        // Fills summary and packages. The callback gets a fraction, so 0.42 shows as 42, and it
        // returns keepGoing() so that an interruption stops the check.
        auto reported = reportPackages (input.source(), [verbose] (double progress)
        {
            if (verbose)
                showProgress ("checking", (int) (progress * 100));

            return keepGoing();
        }, summary, packages);

        // Ends the line that showProgress kept rewriting.
        if (verbose)
            messages() << std::endl;

        if (reported.failed())
            return reported;

        if (summary.stopped)
            return juce::Result::fail ("interrupted while checking " + input.name);

        if (auto unchanged = input.finished(); unchanged.failed())
            return unchanged;

        // Without a header there is nothing to print, so the command fails with no report.
        if (! summary.hasHeader)
            return juce::Result::fail ("payload " + input.name + " does not check out: " + summary.problem);

        if (args.has ("--json"))
            printJson (input, summary, packages);
        else
            printPlain (input, summary, packages);

        // A payload whose header reads but whose checksum differs is still reported, since the
        // report was printed above, yet the command fails.
        if (! summary.checksumMatches)
            return juce::Result::fail ("payload " + input.name + " does not check out: " + summary.problem);

        return juce::Result::ok();
    }

    juce::Result extract (const CommandLine& args)
    {
        PayloadInput input;
        OutputFile out;
        const auto outputName = args.value ("-o");
        // The -o value is passed on as its own name, so that messages use the name the user typed.
        const auto output = fileArgument (outputName);

        // The output is made (empty) before the payload is read, so that a folder that is
        // missing or read-only is named as such; the extraction then fills it.
        auto ready = inOrder ({ [&] { return input.open (args.files[0]); },
                                [&] { return checkOutputPath (output, outputName, { &input.file }); },
                                [&] { return out.create (output, outputName, true); },
                                [&] { return out.closeForOthers(); },
                                [&] { return input.read(); } });
        if (ready.failed())
            return ready;

        // --x64 extracts the 64-bit package; otherwise the 32-bit one is extracted.
        if (! runExtraction (input, out.temporaryFile(), args.has ("--x64")))
            return whyExtractionFailed (input, out, outputName);

        // The input is checked again after extraction, as list does after its check.
        if (auto unchanged = input.finished(); unchanged.failed())
            return unchanged;

        // An interruption that comes after extraction still stops the output from being committed.
        return keepGoing() ? out.commit() : juce::Result::fail ("interrupted while extracting to " + outputName);
    }
}
