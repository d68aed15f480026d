#pragma once

#include "CommandLine.h"
#include "FileAccess.h"
#include "OutputFile.h"
#include "InstallerResource.h"
#include "PackageExtraction.h"
#include "PayloadFile.h"
#include "VersionResource.h"

#include <atomic>
#include <functional>
#include <ostream>

/** What jorpack's commands share. Each command (PackCommand.h, BundleCommand.h,
    ListCommand.h, ExtractCommand.h) returns a result whose message is the one line that
    jorpack prints after "jorpack: " when it fails.
*/
namespace PackerCommands
{
    //==============================================================================
    /** Set by Ctrl-C or SIGTERM; every long loop checks it. */
    inline std::atomic<bool> interrupted { false };

    inline bool keepGoing()     { return ! interrupted.load(); }

    /** Each packing thread keeps two chunks of about 2 MiB in flight; this bounds the memory. */
    constexpr int maxThreads = 64;

    /** Inputs above this size get a progress line on stderr. */
    constexpr juce::int64 progressThreshold = 4 * 1024 * 1024;

    /** A path from the command line, relative to the working directory. */
    juce::File fileArgument (const juce::String& path);

    /** Where jorpack's own lines go: stderr, even while the launcher's extraction code has
        std::cerr, where it writes its debug lines, held back.
    */
    std::ostream& messages();

    /** Rewrites the progress line on stderr, when stderr is a terminal. */
    void showProgress (const char* what, int percent);

    /** Ends the progress line, if there is one. */
    void endProgress();

    /** Runs the steps in order until one fails, and returns that failure. */
    juce::Result inOrder (std::initializer_list<std::function<juce::Result()>> steps);

    /** A line on stderr that does not stop the command ("jorpack: warning: ..."). */
    void tell (const juce::String& line);

    /** text as one line of at most maxLength characters: a package's or a system's words may
        hold line breaks and other control characters, or run on for a megabyte.
    */
    juce::String asOneLine (const juce::String& text, int maxLength = 1000);

    /** The index that pack writes beside a payload: its name with ".index" added. */
    juce::File indexFileFor (const juce::File& payload);

    /** Whether the file system can hold a file of this name at all. */
    bool nameCanExist (const juce::File& file);

    /** The one file that list and extract read: a payload, or a launcher (anything that
        starts with "MZ") whose payload resource is the payload. Only its headers, resource
        tree and small resources are held in memory; the payload is read from the file as
        it is inflated, and finished() says whether the file stayed as it was.
    */
    struct PayloadInput
    {
        juce::Result open (const juce::String& name);
        juce::Result read();

        /** Once the payload has been read: the first read that failed, or a change to the
            file since it was opened.
        */
        juce::Result finished()     { return reader.status().failed() ? reader.status() : file.checkUnchanged(); }

        juce::String name;
        InputFile file;
        PayloadFile reader;
        PayloadBytes payload;

        /** Where the payload's chunks lie: a launcher's INSTALLERINDEX, or the file that pack
            writes beside a bare payload (indexFileFor); none when there is neither.
        */
        std::optional<PayloadBytes> index;
        FileBytes indexBytes;

        /** The payload with its index, for as many workers as there are logical processors. */
        PayloadSource source() const   { return { payload, index, juce::SystemStats::getNumCpus() }; }

        /** A launcher's own version information (none for a bare payload, or a launcher
            without any); versionRead says whether what it has could be read.
        */
        std::optional<VersionInfo> version;
        juce::Result versionRead = juce::Result::ok();
    };
}
