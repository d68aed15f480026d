#pragma once

#include "CommandLine.h"

#include <juce_core/juce_core.h>

namespace PackerCommands
{
    /** jorpack list: what a payload or a launcher holds, as text or as JSON. */
    juce::Result list (const CommandLine& args);
}
