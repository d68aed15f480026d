#pragma once

#include "CommandLine.h"
#include "InstallerResource.h"

#include <atomic>

/** jorpack's commands. Each returns a result whose message is the one line that jorpack
    prints after "jorpack: " when it fails.
*/
namespace PackerCommands
{
    juce::Result pack (const CommandLine& args);
    juce::Result bundle (const CommandLine& args);
    juce::Result list (const CommandLine& args);
    juce::Result extract (const CommandLine& args);

    //==============================================================================
    /** Set by Ctrl-C or SIGTERM; every long loop checks it. */
    inline std::atomic<bool> interrupted { false };

    /** Inputs above this size get a progress line on stderr. */
    constexpr juce::int64 progressThreshold = 4 * 1024 * 1024;

    /** A path from the command line, relative to the working directory. */
    juce::File fileArgument (const juce::String& path);

    /** Rewrites the progress line on stderr. */
    void showProgress (const char* what, int percent);

    /** A line on stderr that does not stop the command ("jorpack: warning: ..."). */
    void tell (const juce::String& line);

    /** A payload file, or the INSTALLERDATA resource of a launcher, mapped read-only. */
    struct MappedPayload
    {
        std::unique_ptr<juce::MemoryMappedFile> file;
        PayloadBytes bytes;
    };

    /** Maps the one positional argument: a payload, or a launcher (anything that starts
        with "MZ") whose INSTALLERDATA resource is the payload.
    */
    juce::Result mapPayload (const CommandLine& args, MappedPayload& mapped);
}
