#pragma once

#include "CommandLine.h"

#include <juce_core/juce_core.h>

namespace PackerCommands
{
    /** jorpack extract: one package out of a payload or a launcher, through the launcher's own extraction code. */
    juce::Result extract (const CommandLine& args);
}
