// list and extract: what a payload or a launcher holds, read through the launcher's own code.

#include "InstallerProgress.h"
#include "PackerCommands.h"
#include "PayloadStream.h"
#include "WriteOSAppropriateInstallerThread.h"

#include <iostream>

namespace PackerCommands
{
    juce::Result list (const CommandLine& args)
    {
        MappedPayload mapped;
        auto opened = mapPayload (args, mapped);

        if (opened.failed())
            return opened;

        auto summary = inspectPayload (mapped.bytes);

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

        MappedPayload mapped;
        auto opened = mapPayload (args, mapped);

        if (opened.failed())
            return opened;

        auto output = fileArgument (args.value ("-o"));
        juce::TemporaryFile temporary (output);

        WriteOSAppropriateInstallerThread extraction;
        extraction.targetFile = temporary.getFile();
        extraction.is64Bit = args.has ("--x64");
        extraction.locatePayload = [&mapped] { return std::optional<PayloadBytes> (mapped.bytes); };

        const bool verbose = (juce::int64) mapped.bytes.size > progressThreshold;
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
