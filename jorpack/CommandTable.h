#pragma once

#include "CommandLine.h"

#include <functional>
#include <vector>

namespace PackerCommands
{
    /** A command: what its line may hold, the checks of the line beyond that (returning a
        usage error, or nothing), and the work.
    */
    struct Command
    {
        CommandSyntax syntax;
        std::function<juce::String (const CommandLine&)> checkUsage;
        std::function<juce::Result (const CommandLine&)> run;
    };

    /** Every command, in the order that the usage lists them. */
    const std::vector<Command>& commands();

    /** What `jorpack --help` prints. */
    juce::String generalUsage();
}
