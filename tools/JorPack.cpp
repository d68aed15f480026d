// jorpack: packs two Windows Installer packages into the launcher's payload, bundles a
// payload into a launcher stub, and lists or extracts payloads, through the same code the
// launcher runs.

#include "PackerCommands.h"

#include <csignal>
#include <functional>
#include <iostream>
#include <map>

namespace
{
    // Printed on stdout for --help, -h or the command word "help"; the exit code is then 0.
    const char* const usage =
        "Usage:\n"
        "  jorpack pack --x86 A.msi --x64 B.msi -o payload.bin [--level 0-9] [--threads N] [--force]\n"
        "      Packs both packages into one payload (default level 6, one thread per core;\n"
        "      --threads 1 writes zlib's own single stream). --force packs files that do not\n"
        "      look like Windows Installer packages.\n"
        "  jorpack bundle --stub JorSetupStub.exe --x86 A.msi --x64 B.msi -o Setup.exe\n"
        "                 [--level 0-9] [--threads N] [--force]\n"
        "      Packs both packages and writes a copy of the launcher stub that carries the\n"
        "      payload as its INSTALLERDATA resource. An INSTALLERDATA that the stub has\n"
        "      already is replaced. A signed stub loses its signature (with a warning): sign\n"
        "      the bundled launcher.\n"
        "  jorpack list payload.bin|Setup.exe\n"
        "      Shows both package sizes, block counts, slot pairs, the decompressed length\n"
        "      and whether the stream checks out to its end.\n"
        "  jorpack extract payload.bin|Setup.exe --x86|--x64 -o out.msi\n"
        "      Writes one package out of a payload or a bundled launcher.\n"
        "  jorpack --help\n";

    // Only sets the atomic flag; the commands' long loops check it and stop on their own.
    void onInterrupt (int)   { PackerCommands::interrupted = true; }
}

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // extract takes --x86 and --x64 as flags; pack and bundle take a file with each.
    juce::StringArray valueOptions { "-o", "--output", "--level", "--threads", "--stub" };

    // JUCE's StringArray returns an empty string out of range, so no arguments at all is fine
    // here. For extract, --x86 and --x64 stay flags, so in "extract p.bin --x86 -o out.msi" the
    // --x86 does not swallow "-o".
    if (arguments[0] != "extract")
        valueOptions.addArray (juce::StringArray { "--x86", "--x64" });

    auto args = CommandLine::parse (arguments, valueOptions);

    // --output is folded into -o so commands read only -o; if both are given, --output's value
    // wins.
    if (args.values.containsKey ("--output"))
        args.values.set ("-o", args.value ("--output"));

    // Help is checked before the parse error, so "jorpack --help -o" still prints usage.
    if (args.has ("--help") || args.has ("-h") || args.command == "help")
    {
        std::cout << usage;
        return 0;
    }

    // Installed only once a command may run, so Ctrl-C during packing sets interrupted instead of
    // killing the process.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    const std::map<juce::String, std::function<juce::Result (const CommandLine&)>> commands {
        { "pack", PackerCommands::pack }, { "bundle", PackerCommands::bundle },
        { "list", PackerCommands::list }, { "extract", PackerCommands::extract }
    };

    // This failure stands when the command is empty or unknown; a parse error replaces it and
    // prevents any command from running.
    juce::Result result = juce::Result::fail (args.command.isEmpty() ? juce::String ("no command given; see jorpack --help")
                                                                     : "unknown command '" + args.command + "'; see jorpack --help");
    if (args.error.isNotEmpty())
        result = juce::Result::fail (args.error);
    else if (commands.count (args.command) != 0)
        result = commands.at (args.command) (args);

    // Any failure gives exit code 1, success 0.
    if (result.failed())
    {
        // One line, also where a system message (Windows' FormatMessage) ends in a line break.
        std::cerr << "jorpack: " << result.getErrorMessage().replaceCharacters ("\r\n", "  ").trim() << std::endl;
        return 1;
    }

    return 0;
}
