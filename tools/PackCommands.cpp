// pack and bundle: the two packages into a payload, and the payload into a launcher.

#include "LauncherBundle.h"
#include "PackerCommands.h"
#include "PayloadFormat.h"
#include "PayloadWriter.h"

#include <iostream>

namespace PackerCommands
{
    namespace
    {
        // Each thread keeps two chunks of about 2 MiB in flight; this bounds the memory.
        constexpr int maxThreads = 64;

        // Fails on an empty path, a directory or an unreadable file, and (without force) on a file
        // whose first bytes lack the compound-file signature.
        juce::Result checkPackage (const juce::String& option, const juce::String& path, bool force)
        {
            if (path.isEmpty())
                return juce::Result::fail ("missing " + option + " package");

            auto file = fileArgument (path);
            juce::FileInputStream in (file);

            if (file.isDirectory() || ! in.openedOk())
                return juce::Result::fail ("cannot read " + option + " package " + path
                                           + (file.exists() ? "" : ": no such file"));

            // Zero-filled, and a negative read count is clamped to 0, so a short or failed read is
            // checked as only the bytes actually read.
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
            // An absent option leaves value at the default the caller set.
            if (! args.values.containsKey (option))
                return juce::Result::ok();

            auto text = args.value (option);

            // The six-digit limit keeps getIntValue from overflowing, and containsOnly rejects
            // signs: "--level 10", "--threads 0" and "--threads -1" all fail.
            if (text.isEmpty() || text.length() > 6 || ! text.containsOnly ("0123456789")
                 || text.getIntValue() < lowest || text.getIntValue() > highest)
                return juce::Result::fail (option + " takes a number from " + juce::String (lowest) + " to "
                                           + juce::String (highest) + ", not " + text);

            value = text.getIntValue();
            return juce::Result::ok();
        }

        /** The options and inputs that pack and bundle share, checked before any work. */
        juce::Result checkPackingArguments (const CommandLine& args, PackingOptions& options)
        {
            // The default is the CPU count clamped to 1..64, e.g. 128 cores give 64; --threads
            // then overrides it within the same range.
            options.threads = juce::jlimit (1, maxThreads, juce::SystemStats::getNumCpus());

            // All five results are computed before the loop, so both packages are opened even when
            // an earlier check fails; the first failure in this order is returned.
            for (auto checked : { numberOption (args, "--level", 0, 9, options.compressionLevel),
                                  numberOption (args, "--threads", 1, maxThreads, options.threads),
                                  juce::Result (args.value ("-o").isEmpty() ? juce::Result::fail ("missing -o output file")
                                                                            : juce::Result::ok()),
                                  checkPackage ("--x86", args.value ("--x86"), args.has ("--force")),
                                  checkPackage ("--x64", args.value ("--x64"), args.has ("--force")) })
                if (checked.failed())
                    return checked;

            return juce::Result::ok();
        }

        juce::Result cannotWrite (const juce::File& output, const juce::FileOutputStream& out)
        {
            // The message names the user's output file, not the temporary one, with the stream's
            // own status text.
            return juce::Result::fail ("cannot write " + output.getFullPathName() + ": " + out.getStatus().getErrorMessage());
        }

        /** Packs the packages into target; messages name `output`, the file the user asked for. */
        juce::Result packPackages (const CommandLine& args, const PackingOptions& options,
                                   const juce::File& target, const juce::File& output)
        {
            // The writer reads a 2048-byte block at a time; unbuffered, that is a system call each.
            juce::FileInputStream x86File (fileArgument (args.value ("--x86")));
            juce::FileInputStream x64File (fileArgument (args.value ("--x64")));
            // 1 MiB buffers, so each 2048-byte read by the writer is mostly served from memory.
            juce::BufferedInputStream x86 (x86File, 1 << 20), x64 (x64File, 1 << 20);
            juce::FileOutputStream out (target);

            if (! out.openedOk())
                return cannotWrite (output, out);

            // The sum of both inputs decides, e.g. two 3 MiB packages make 6 MiB, above the 4 MiB
            // threshold, so progress is shown.
            const bool verbose = x86.getTotalLength() + x64.getTotalLength() > progressThreshold;

            // The callback returns false once Ctrl-C or SIGTERM has set interrupted.
            auto result = writePayload (x86, x64, out, options, [verbose] (juce::int64 done, juce::int64 total)
            {
                if (verbose)
                    showProgress ("packing", (int) (done * 100 / juce::jmax ((juce::int64) 1, total)));

                return ! interrupted.load();
            });

            // Ends the carriage-return progress line so the next message starts on a fresh line.
            if (verbose)
                std::cerr << std::endl;

            // Flushing before the status check makes buffered write errors visible.
            out.flush();

            // A write error only replaces success, so an earlier failure keeps its own message.
            if (result.wasOk() && out.getStatus().failed())
                result = cannotWrite (output, out);

            // Failures get the "pack failed: " prefix; both pack and bundle report through it.
            return result.wasOk() ? result : juce::Result::fail ("pack failed: " + result.getErrorMessage());
        }

        /** Maps and checks the stub, and plans the launcher with a payload of payloadSize. */
        juce::Result planFromStub (const juce::String& name, std::unique_ptr<juce::MemoryMappedFile>& mapped,
                                   PeImage& stub, juce::uint64 payloadSize, LauncherPlan& plan)
        {
            // mapped is reused across calls: the first call maps the stub and the second, with the
            // real payload size, plans from the same mapping.
            auto file = fileArgument (name);

            if (! file.existsAsFile())
                return juce::Result::fail ("cannot read stub " + name + ": no such file");

            if (mapped == nullptr)
                mapped = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readOnly);

            // A null mapping of an empty file is let through, and parse then reports the empty
            // image.
            if (mapped->getData() == nullptr && file.getSize() > 0)
                return juce::Result::fail ("cannot read stub " + name);

            auto checked = stub.parse (mapped->getData(), mapped->getSize());

            // Planning runs only on a parsed stub; either error is prefixed with "stub NAME".
            if (checked.wasOk())
                checked = planLauncher (stub, payloadSize, plan);

            return checked.wasOk() ? checked : juce::Result::fail ("stub " + name + " " + checked.getErrorMessage());
        }
    }

    //==============================================================================
    juce::Result pack (const CommandLine& args)
    {
        PackingOptions options;
        auto checked = checkPackingArguments (args, options);

        if (checked.failed())
            return checked;

        // The payload is written beside its final name and moved there only when complete,
        // so a failed or interrupted pack never leaves half a payload under that name.
        auto output = fileArgument (args.value ("-o"));
        // The temporary file sits beside output and is deleted if it is never moved.
        juce::TemporaryFile temporary (output);
        auto packed = packPackages (args, options, temporary.getFile(), output);

        if (packed.failed())
            return packed;

        if (! temporary.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot move the payload to " + output.getFullPathName());

        return juce::Result::ok();
    }

    juce::Result bundle (const CommandLine& args)
    {
        const auto stubName = args.value ("--stub");
        PackingOptions options;
        std::unique_ptr<juce::MemoryMappedFile> mapped;
        PeImage stub;
        LauncherPlan plan;

        // The stub is checked before the packing, which takes a while.
        auto checked = stubName.isEmpty() ? juce::Result::fail ("missing --stub launcher stub")
                                          : checkPackingArguments (args, options);
        // The first planning uses a payload size of 0 only to check the stub before the long
        // packing.
        if (checked.wasOk())
            checked = planFromStub (stubName, mapped, stub, 0, plan);

        if (checked.failed())
            return checked;

        // Both the payload and the launcher are made beside the output; only a complete
        // launcher gets its name.
        auto output = fileArgument (args.value ("-o"));
        // The payload's temporary file is only an intermediate; only launcher is moved to output.
        juce::TemporaryFile payloadFile (output), launcher (output);
        auto packed = packPackages (args, options, payloadFile.getFile(), output);

        if (packed.failed())
            return packed;

        juce::FileInputStream payload (payloadFile.getFile());
        // The second planning uses the real payload length and reuses the mapping and the parsed
        // stub.
        auto planned = planFromStub (stubName, mapped, stub, (juce::uint64) payload.getTotalLength(), plan);

        if (planned.failed())
            return planned;

        juce::Result written = juce::Result::ok();
        {
            // The stream lives in this block, so it is closed before the launcher is moved.
            juce::FileOutputStream out (launcher.getFile());

            if (! out.openedOk())
                return cannotWrite (output, out);

            // Stops early once interrupted is set, and the temporary launcher is then discarded.
            written = writeLauncher (plan, payload, out, [] { return ! interrupted.load(); });
            out.flush();

            if (written.wasOk() && out.getStatus().failed())
                written = cannotWrite (output, out);
        }

        if (written.failed())
            return juce::Result::fail ("bundle failed: " + written.getErrorMessage());

        if (! launcher.overwriteTargetFileWithTemporary())
            return juce::Result::fail ("cannot move the launcher to " + output.getFullPathName());

        // Both notices come only after the launcher is in place, so a failed bundle prints
        // neither.
        if (plan.replacedPayload)
            tell ("stub " + stubName + " carried an INSTALLERDATA already; the new payload replaces it");

        if (plan.droppedSignature)
            tell ("warning: stub " + stubName + " carries a signature that bundling breaks: signature dropped; "
                  "sign the bundled launcher");

        return juce::Result::ok();
    }
}
