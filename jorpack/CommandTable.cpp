// What each command accepts and how its usage reads.

#include "CommandTable.h"
#include "BundleCommand.h"
#include "ExtractCommand.h"
#include "ListCommand.h"
#include "PackCommand.h"
#include "PackerCommands.h"

#include <ProductConstants.h>

namespace PackerCommands
{
    namespace
    {
        // Shared by pack, bundle and extract; the checks below read its value under "-o".
        const OptionSyntax output { "-o", "--output", true };

        /** A number in range, or a usage error that says which numbers the option takes. */
        juce::String checkNumber (const CommandLine& args, const juce::String& option, int lowest, int highest)
        {
            // An absent option is not checked here; only a value that is given must be in range.
            if (! args.values.containsKey (option))
                return {};

            auto text = args.value (option);

            // The length cap comes first, so getIntValue never sees more than six digits, which
            // fit in an int. The digit test turns away signs, spaces and decimals, and an empty
            // value fails too. For --level 0 to 9, "12" gives "--level takes a number from 0 to 9,
            // not 12", and "-1" fails the digit test with the same kind of message.
            if (text.isEmpty() || text.length() > 6 || ! text.containsOnly ("0123456789")
                 || text.getIntValue() < lowest || text.getIntValue() > highest)
                return option + " takes a number from " + juce::String (lowest) + " to " + juce::String (highest) + ", not " + text;

            return {};
        }

        juce::String checkRequired (const CommandLine& args, std::initializer_list<std::pair<const char*, const char*>> required)
        {
            // Pairs are checked in list order and the first empty value wins: with neither --x86
            // nor -o given, the error is "missing --x86 package".
            for (auto& [option, what] : required)
                if (args.value (option).isEmpty())
                    return juce::String ("missing ") + option + " " + what;

            return {};
        }

        /** Text for the launcher that it could not hold, named by its flag. */
        juce::String checkTextLengths (const CommandLine& args)
        {
            // Lengths are counted in juce::String characters against VersionInfo::longestText; the
            // first option in this order that is too long is the one named. pack runs this too,
            // through checkPacking.
            for (auto option : { "--product-name", "--product-version", "--company", "--title", "--message" })
                if (args.value (option).length() > VersionInfo::longestText)
                    return juce::String (option) + " takes at most " + juce::String (VersionInfo::longestText)
                           + " characters, not " + juce::String (args.value (option).length());

            return {};
        }

        juce::String checkPacking (const CommandLine& args)
        {
            // Every check in the braces runs before the loop starts, since the initializer list is
            // built first. The loop returns the first non-empty error, so a missing file outranks
            // a bad --level, which outranks a bad --threads and then text that is too long.
            for (auto error : { checkRequired (args, { { "--x86", "package" }, { "--x64", "package" }, { "-o", "output file" } }),
                                checkNumber (args, "--level", 0, 9),
                                checkNumber (args, "--threads", 1, maxThreads),
                                checkTextLengths (args) })
                if (error.isNotEmpty())
                    return error;

            return {};
        }

        // Appended to the end of both the pack and the bundle usage.
        const char* const packingOptions =
            "  --x86 FILE          the 32-bit Windows Installer package\n"
            "  --x64 FILE          the 64-bit Windows Installer package\n"
            "  -o, --output FILE   what to write; it is made beside FILE and renamed only when complete\n"
            "  --level 0-9         compression level (default 6)\n"
            "  --threads N         chunks compressed side by side (default: one per core, at most 64);\n"
            "                      1 writes zlib's own single stream\n"
            "  --force             pack files that do not look like Windows Installer packages\n";
    }

    const std::vector<Command>& commands()
    {
        // Built on the first call as a function-local static, which C++ initializes once; the
        // reference returned stays valid for the whole run. Each usage ending in packingOptions
        // starts as a juce::String, so + joins text instead of offsetting a pointer. The macros
        // spliced into the bundle usage join the literals at compile time, so they must be string
        // literals. list gives an empty checkUsage, which run in JorPack.cpp tests before calling.
        static const std::vector<Command> table {
            { { "pack",
                { { "--x86", {}, true }, { "--x64", {}, true }, output, { "--level", {}, true }, { "--threads", {}, true },
                  { "--force", {}, false } },
                0, 0, {},
                juce::String ("Usage: jorpack pack --x86 A.msi --x64 B.msi -o payload.bin [--level 0-9] [--threads N] [--force]\n\n"
                              "Packs both packages into one payload, the zlib stream that a launcher carries.\n\n")
                    + packingOptions },
              checkPacking, pack },

            { { "bundle",
                { { "--stub", {}, true }, { "--x86", {}, true }, { "--x64", {}, true }, output, { "--level", {}, true },
                  { "--threads", {}, true }, { "--force", {}, false }, { "--product-name", {}, true },
                  { "--product-version", {}, true }, { "--company", {}, true }, { "--icon", {}, true }, { "--title", {}, true },
                  { "--message", {}, true } },
                0, 0, {},
                juce::String ("Usage: jorpack bundle --x86 A.msi --x64 B.msi -o Setup.exe [--stub JorSetupStub.exe]\n"
                              "                      [--product-name NAME] [--product-version VERSION] [--company NAME]\n"
                              "                      [--icon FILE.ico] [--title TEXT] [--message TEXT]\n"
                              "                      [--level 0-9] [--threads N] [--force]\n\n"
                              "Packs both packages and writes a copy of the launcher stub that carries the payload\n"
                              "as its " JOR_PAYLOAD_RESOURCE_NAME " resource, checked by reading it back. Its version information\n"
                              "names the product that the packages install (their ProductName, ProductVersion and\n"
                              "Manufacturer; the 64-bit package's when they differ). A signed stub loses its\n"
                              "signature (with a warning): sign the bundled launcher.\n\n"
                              "Refuses a package that cannot install from the launcher's folder, where it\n"
                              "lies alone: one with an external cabinet or uncompressed files, one that is no\n"
                              "readable database, and one for a processor its slot's Windows lacks (a 64-bit\n"
                              "package as --x86; Intel64, Arm or Arm64 as --x64); --force bundles it with a\n"
                              "warning. Warns of a 32-bit package as --x64, a platform it cannot read, two\n"
                              "UpgradeCodes and one ProductCode in both slots.\n\n"
                              "  --stub FILE         the launcher stub; by default JorSetupStub.exe beside jorpack,\n"
                              "                      or in ../share/jorsetup/ from it\n"
                              "  --product-name, --product-version, --company TEXT\n"
                              "                      what the version information says instead of the packages' values\n"
                              "  --icon FILE.ico     the launcher's icon instead of the stub's\n"
                              "  --title TEXT        the progress window's title (default \"" JOR_DEFAULT_TITLE "\")\n"
                              "  --message TEXT      its message (default \"" JOR_DEFAULT_MESSAGE "\")\n")
                    + packingOptions },
              checkPacking,
              bundle },

            { { "list", { { "--json", {}, false } }, 1, 1, "name a payload or launcher file",
                "Usage: jorpack list [--json] payload.bin|Setup.exe\n\n"
                "Shows each package's size, SHA-256 and identity (ProductName, ProductVersion,\n"
                "Manufacturer, ProductCode, UpgradeCode), its platform, languages, schema, embedded\n"
                "and external cabinets and signature, the launcher's own version information,\n"
                "the slot pairs, the decompressed length and whether the stream checks out to its end.\n"
                "Exits 1 when it does not.\n\n"
                "  --json              the same as one JSON object, for deployment tools' detection rules\n" },
              {}, list },

            { { "extract", { { "--x86", {}, false }, { "--x64", {}, false }, output }, 1, 1, "name a payload or launcher file",
                "Usage: jorpack extract payload.bin|Setup.exe --x86|--x64 -o out.msi\n\n"
                "Writes one package out of a payload or a bundled launcher, through the launcher's own\n"
                "extraction code, and renames it to out.msi only when it is complete and checks out.\n" },
              [] (const CommandLine& args)
              {
                  // True both when both flags are given and when neither is, so exactly one
                  // package is named; extract then picks it with has ("--x64").
                  if (args.has ("--x86") == args.has ("--x64"))
                      return juce::String ("say which package to extract: --x86 or --x64");

                  // Checked after the flags, so a line with both flags and no -o is told about the
                  // flags first.
                  return checkRequired (args, { { "-o", "output file" } });
              },
              extract },
        };

        return table;
    }

    juce::String generalUsage()
    {
        // The exit statuses stated here are the ExitStatus values in JorPack.cpp: succeeded 0,
        // failed 1, notUnderstood 2.
        return "Usage: jorpack COMMAND [OPTIONS]\n\n"
               "  pack      packs two Windows Installer packages into a payload\n"
               "  bundle    packs them into a copy of a launcher stub: the launcher to ship\n"
               "  list      shows what a payload or a launcher holds, and checks it\n"
               "  extract   writes one package out of a payload or a launcher\n\n"
               "jorpack help COMMAND (or jorpack COMMAND --help) shows a command's options;\n"
               "jorpack --version shows the version. Errors are one line on stderr; the exit status\n"
               "is 0 on success, 1 on failure and 2 for a command line that is not understood.\n";
    }
}
