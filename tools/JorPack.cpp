// jorpack: packs two Windows Installer packages into the launcher's payload, and lists or
// extracts payloads, through the same code the launcher runs.

#include "CommandLine.h"
#include "InstallerProgress.h"
#include "PayloadFormat.h"
#include "PayloadStream.h"
#include "PayloadWriter.h"
#include "WriteOSAppropriateInstallerThread.h"

#include <csignal>
#include <iostream>

namespace
{
    const char* const usage =
        "Usage:\n"
        "  jorpack pack --x86 A.msi --x64 B.msi -o payload.bin [--level 0-9] [--threads N] [--force]\n"
        "      Packs both packages into one payload (default level 6, one thread per core;\n"
        "      --threads 1 writes zlib's own single stream). --force packs files that do not\n"
        "      look like Windows Installer packages.\n"
        "  jorpack list payload.bin\n"
        "      Shows both package sizes, block counts, slot pairs, the decompressed length\n"
        "      and whether the stream checks out to its end.\n"
        "  jorpack extract payload.bin --x86|--x64 -o out.msi\n"
        "      Writes one package out of a payload.\n"
        "  jorpack --help\n";

    // Packages above this size get a progress line on stderr.
    constexpr juce::int64 progressThreshold = 4 * 1024 * 1024;

    std::atomic<bool> interrupted { false };

    void onInterrupt (int)   { interrupted = true; }

    juce::File fileArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    void showProgress (const char* what, int percent)
    {
        std::cerr << "\r" << what << ": " << percent << "%" << std::flush;
    }

    juce::Result checkPackage (const juce::String& option, const juce::String& path, bool force)
    {
        if (path.isEmpty())
            return juce::Result::fail ("missing " + option + " package");

        auto file = fileArgument (path);
        juce::FileInputStream in (file);

        if (file.isDirectory() || ! in.openedOk())
            return juce::Result::fail ("cannot read " + option + " package " + path
                                       + (file.exists() ? "" : ": no such file"));

        juce::uint8 start[sizeof (PayloadFormat::compoundFileSignature)] = {};
        auto got = in.read (start, (int) sizeof (start));

        if (! force && ! PayloadFormat::startsWithCompoundFileSignature (start, (size_t) juce::jmax (0, got)))
            return juce::Result::fail (option + " package " + path
                                       + " is not a Windows Installer package (no compound-file signature); "
                                         "use --force to pack it anyway");

        return juce::Result::ok();
    }

    /** Reads a numeric option into value, which keeps its default when the option is absent. */
    juce::Result numberOption (const CommandLine& args, const juce::String& option, int lowest, int highest, int& value)
    {
        if (! args.values.containsKey (option))
            return juce::Result::ok();

        auto text = args.value (option);

        if (text.isEmpty() || text.length() > 6 || ! text.containsOnly ("0123456789")
             || text.getIntValue() < lowest || text.getIntValue() > highest)
            return juce::Result::fail (option + " takes a number from " + juce::String (lowest) + " to "
                                       + juce::String (highest) + ", not " + text);

        value = text.getIntValue();
        return juce::Result::ok();
    }

    juce::Result pack (const CommandLine& args)
    {
        PackingOptions options;
        options.threads = juce::SystemStats::getNumCpus();

        for (auto checked : { numberOption (args, "--level", 0, 9, options.compressionLevel),
                              numberOption (args, "--threads", 1, 256, options.threads) })
            if (checked.failed())
                return checked;

        if (args.value ("-o").isEmpty())
            return juce::Result::fail ("missing -o output file");

        for (auto option : { "--x86", "--x64" })
        {
            auto checked = checkPackage (option, args.value (option), args.has ("--force"));

            if (checked.failed())
                return checked;
        }

        auto output = fileArgument (args.value ("-o"));
        juce::FileInputStream x86 (fileArgument (args.value ("--x86")));
        juce::FileInputStream x64 (fileArgument (args.value ("--x64")));

        // The payload is written beside its final name and moved there only when complete,
        // so a failed or interrupted pack never leaves half a payload under that name.
        juce::TemporaryFile temporary (output);
        juce::Result result = juce::Result::ok();

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk())
                return juce::Result::fail ("cannot write " + output.getFullPathName() + ": "
                                           + out.getStatus().getErrorMessage());

            const bool verbose = x86.getTotalLength() + x64.getTotalLength() > progressThreshold;

            result = writePayload (x86, x64, out, options, [verbose] (juce::int64 done, juce::int64 total)
            {
                if (verbose)
                    showProgress ("packing", (int) (done * 100 / juce::jmax ((juce::int64) 1, total)));

                return ! interrupted.load();
            });

            if (verbose)
                std::cerr << std::endl;

            out.flush();

            if (result.wasOk() && out.getStatus().failed())
                result = juce::Result::fail ("cannot write " + output.getFullPathName() + ": "
                                             + out.getStatus().getErrorMessage());
        }

        if (result.failed())
            return juce::Result::fail ("pack failed: " + result.getErrorMessage());

        if (! temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot move the payload to " + output.getFullPathName());

        return juce::Result::ok();
    }

    juce::Result mapPayload (const CommandLine& args, std::unique_ptr<juce::MemoryMappedFile>& mapped)
    {
        if (args.positional.size() != 1)
            return juce::Result::fail ("name one payload file");

        auto file = fileArgument (args.positional[0]);

        if (! file.existsAsFile())
            return juce::Result::fail ("cannot read payload " + args.positional[0] + ": no such file");

        mapped = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readOnly);

        if (mapped->getData() == nullptr && file.getSize() > 0)
            return juce::Result::fail ("cannot read payload " + args.positional[0]);

        return juce::Result::ok();
    }

    juce::Result list (const CommandLine& args)
    {
        std::unique_ptr<juce::MemoryMappedFile> mapped;
        auto opened = mapPayload (args, mapped);

        if (opened.failed())
            return opened;

        auto summary = inspectPayload ({ mapped->getData(), mapped->getSize() });

        if (! summary.hasHeader)
            return juce::Result::fail ("payload " + args.positional[0] + " has no complete header block ("
                                       + juce::String (summary.decompressedLength) + " bytes decompress)");

        auto& h = summary.header;

        std::cout << "32-bit package:      " << h.x86Size << " bytes, " << PayloadFormat::blockCount (h.x86Size) << " blocks\n"
                  << "64-bit package:      " << h.x64Size << " bytes, " << PayloadFormat::blockCount (h.x64Size) << " blocks\n"
                  << "slot pairs:          " << PayloadFormat::slotPairCount (h) << "\n"
                  << "decompressed length: " << summary.decompressedLength
                  << " (expected " << PayloadFormat::decompressedLength (h) << ")\n"
                  << "stream:              " << (summary.checksumMatches ? "complete, checksum matches" : "DAMAGED") << std::endl;

        if (! summary.checksumMatches)
            return juce::Result::fail ("payload " + args.positional[0] + " does not check out to its end");

        return juce::Result::ok();
    }

    juce::Result extract (const CommandLine& args)
    {
        if (args.has ("--x86") == args.has ("--x64"))
            return juce::Result::fail ("say which package to extract: --x86 or --x64");

        if (args.value ("-o").isEmpty())
            return juce::Result::fail ("missing -o output file");

        std::unique_ptr<juce::MemoryMappedFile> mapped;
        auto opened = mapPayload (args, mapped);

        if (opened.failed())
            return opened;

        auto output = fileArgument (args.value ("-o"));
        juce::TemporaryFile temporary (output);

        WriteOSAppropriateInstallerThread extraction;
        extraction.targetFile = temporary.getFile();
        extraction.is64Bit = args.has ("--x64");
        extraction.locatePayload = [&mapped] { return std::optional<PayloadBytes> ({ mapped->getData(), mapped->getSize() }); };

        const bool verbose = mapped->getSize() > progressThreshold;
        installerProgress = 0;
        extraction.startThread();

        while (! extraction.waitForThreadToExit (100))
        {
            if (interrupted)
                extraction.signalThreadShouldExit();

            if (verbose)
                showProgress ("extracting", juce::jmax (0, installerProgress.load()));
        }

        if (verbose)
            std::cerr << std::endl;

        if (installerProgress != 100)
            return juce::Result::fail (interrupted ? "interrupted" : "extraction failed: the payload is damaged or cannot be written");

        if (! temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot move the package to " + output.getFullPathName());

        return juce::Result::ok();
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // extract takes --x86 and --x64 as flags; pack takes a file with each.
    juce::StringArray valueOptions { "-o", "--output", "--level", "--threads" };

    if (arguments[0] != "extract")
        valueOptions.addArray (juce::StringArray { "--x86", "--x64" });

    auto args = CommandLine::parse (arguments, valueOptions);

    if (args.values.containsKey ("--output"))
        args.values.set ("-o", args.value ("--output"));

    if (args.has ("--help") || args.has ("-h") || args.command == "help")
    {
        std::cout << usage;
        return 0;
    }

    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    juce::Result result = juce::Result::fail (args.command.isEmpty() ? juce::String ("no command given; see jorpack --help")
                                                                     : "unknown command '" + args.command + "'; see jorpack --help");
    if (args.error.isNotEmpty())
        result = juce::Result::fail (args.error);
    else if (args.command == "pack")
        result = pack (args);
    else if (args.command == "list")
        result = list (args);
    else if (args.command == "extract")
        result = extract (args);

    if (result.failed())
    {
        std::cerr << "jorpack: " << result.getErrorMessage() << std::endl;
        return 1;
    }

    return 0;
}
