#include "ExtractCommand.h"
#include "PackerCommands.h"
#include "IndexedExtraction.h"
#include "PackageExtraction.h"

#include <iostream>
#include <sstream>

namespace PackerCommands
{
    namespace
    {
        /** Holds back what the launcher's extraction code writes to std::cerr (its debug
            lines, off Windows) while it runs: jorpack says in one line what went wrong.
        */
        struct DebugLinesHeldBack
        {
            DebugLinesHeldBack()    : previous (std::cerr.rdbuf (held.rdbuf())) {}
            ~DebugLinesHeldBack()   { std::cerr.rdbuf (previous); }

            std::stringstream held;
            std::streambuf* previous;
        };

        /** Runs the launcher's extraction code into out, through the handle that created
            it: nobody can swap a file or a link in under the name it will get.
        */
        juce::Result runExtraction (PayloadInput& input, OutputFile& out, const juce::String& outputName, bool is64Bit)
        {
            DebugLinesHeldBack heldBack;
            const bool verbose = (juce::int64) input.payload.size > progressThreshold;
            std::atomic<int> progress { 0 };
            auto failure = ExtractionFailure::none;

            // Asked once per block, which is also when the progress line can move on.
            auto shouldStop = [&]
            {
                if (verbose)
                    showProgress ("extracting", progress.load());

                return interrupted.load();
            };

            bool complete = writeOSAppropriateInstaller (input.source(), is64Bit, out, shouldStop, progress, &failure);

            if (verbose)
                endProgress();

            if (complete)
                return out.status();

            if (! keepGoing() || failure == ExtractionFailure::stopped)
                return juce::Result::fail ("interrupted while extracting to " + outputName);

            if (auto unchanged = input.finished(); unchanged.failed())
                return unchanged;

            if (out.status().failed())
                return out.status();

            // The extraction says only that the payload is bad: the check says how.
            auto summary = inspectPayload (input.source(), [] (double) { return keepGoing(); });

            if (summary.stopped)
                return juce::Result::fail ("interrupted while extracting to " + outputName);

            return juce::Result::fail ("cannot extract from " + input.name + ": "
                                       + (summary.checksumMatches ? juce::String ("it does not check out") : summary.problem));
        }
    }

    //==============================================================================
    juce::Result extract (const CommandLine& args)
    {
        PayloadInput input;
        OutputFile out;
        const auto outputName = args.value ("-o");
        const auto output = fileArgument (outputName);

        // The output is made (empty) before the payload is read, so that a folder that is
        // missing or read-only is named as such; the extraction then fills it.
        auto ready = inOrder ({ [&] { return input.open (args.files[0]); },
                                [&] { return checkOutputPath (output, outputName, { &input.file }); },
                                [&] { return out.create (output, outputName); },
                                [&] { return input.read(); },
                                [&] { return runExtraction (input, out, outputName, args.has ("--x64")); } });
        if (ready.failed())
            return ready;

        if (auto unchanged = input.finished(); unchanged.failed())
            return unchanged;

        return keepGoing() ? out.commit() : juce::Result::fail ("interrupted while extracting to " + outputName);
    }
}
