/*
 * Opens and checks the two packages and the output path that pack and bundle share, then streams
 * both packages through writePayload into an output file. open must run first, because it sets the
 * options, the output name and the open packages that packInto reads; packInto also fills index as
 * the payload is written. Every failure comes back as a result whose message names the package or
 * the output concerned.
 */
#include "Packing.h"

#include "PayloadFormat.h"
#include "PayloadWriter.h"

namespace PackerCommands
{
    juce::Result Packing::open (const CommandLine& args, InputFile* stub)
    {
        // Never fewer than two by default: one thread writes zlib's single stream, and
        // the same inputs must make the same launcher on every build machine.
        options.threads = juce::jlimit (2, maxThreads, juce::SystemStats::getNumCpus());
        options.compressionLevel = args.values.containsKey ("--level") ? args.value ("--level").getIntValue() : 6;

        // An explicit --threads replaces the default computed above, for example 2 on a
        // one-processor machine or 64 on a machine with 128 processors.
        if (args.values.containsKey ("--threads"))
            options.threads = args.value ("--threads").getIntValue();

        outputName = args.value ("-o");
        output = fileArgument (outputName);

        // Both packages are opened before either result is checked, so when both fail, the x86
        // failure is the one reported.
        for (auto checked : { openPackage (x86, "--x86", args), openPackage (x64, "--x64", args) })
            if (checked.failed())
                return checked;

        std::vector<const InputFile*> inputs { &x86, &x64 };

        // When bundling, the stub is an input too, so checkOutputPath weighs the output against it
        // just as against the packages.
        if (stub != nullptr)
            inputs.push_back (stub);

        return checkOutputPath (output, outputName, inputs);
    }

    juce::Result Packing::packInto (OutputFile& out)
    {
        // The writer reads a 2048-byte block at a time; unbuffered, that is a system call each.
        juce::BufferedInputStream x86Buffered (x86, 1 << 20), x64Buffered (x64, 1 << 20);
        // Progress is shown only when the two packages together exceed progressThreshold: two 3
        // MiB packages show it, two 1 MiB packages do not.
        const bool verbose = x86.getTotalLength() + x64.getTotalLength() > progressThreshold;

        auto result = writePayload (x86Buffered, x64Buffered, out, options, [verbose] (juce::int64 done, juce::int64 total)
        {
            if (verbose)
                showProgress ("packing", (int) (done * 100 / juce::jmax ((juce::int64) 1, total)));

            // Returns false to writePayload once Ctrl-C or SIGTERM has set interrupted.
            return keepGoing();
        }, &index);

        if (verbose)
            endProgress();

        // Called whether or not writing succeeded, so that its result can be weighed against the
        // inputs' checks below.
        auto closed = out.finishWriting();

        // The reason nearest the cause: a package that could not be read, then the output.
        for (auto cause : { x86.checkUnchanged(), x64.checkUnchanged(), closed })
            if (cause.failed())
                return cause;

        // The writer's own error is reported only when neither package changed and the output
        // finished, since either of those would explain it.
        if (result.failed())
            return juce::Result::fail ("cannot pack " + outputName + ": " + result.getErrorMessage());

        return juce::Result::ok();
    }

    juce::Result Packing::openPackage (InputFile& file, const juce::String& option, const CommandLine& args)
    {
        const auto path = args.value (option);
        auto opened = file.open (fileArgument (path), option + " package " + path);

        // With --force, or when the file could not be opened, the signature check is skipped and
        // the open result returned as it is.
        if (opened.failed() || args.has ("--force"))
            return opened;

        juce::uint8 start[sizeof (PayloadFormat::compoundFileSignature)] = {};
        // Reads at most the signature's length; a shorter file yields fewer bytes, and got tells
        // the check below how many, with a negative count treated as zero.
        auto got = file.read (start, (int) sizeof (start));

        // Rewinds the file so that packInto reads the package from its first byte.
        if (file.status().failed() || ! file.setPosition (0))
            return file.status();

        if (! PayloadFormat::startsWithCompoundFileSignature (start, (size_t) juce::jmax (0, got)))
            return juce::Result::fail (option + " package " + path + " is not a Windows Installer package "
                                       "(no compound-file signature); use --force to pack it anyway");

        return juce::Result::ok();
    }
}
