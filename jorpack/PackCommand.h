#pragma once

#include "CommandLine.h"

#include <juce_core/juce_core.h>

namespace PackerCommands
{
    /** jorpack pack: the two packages into a payload file, and its index beside it. */
    juce::Result pack (const CommandLine& args);
}
