#pragma once

#include "CommandLine.h"

#include <juce_core/juce_core.h>

namespace PackerCommands
{
    /** jorpack bundle: the two packages into a copy of a launcher stub. */
    juce::Result bundle (const CommandLine& args);
}
