#pragma once

#include "PackerCommands.h"
#include "PayloadIndex.h"
#include "PayloadWriter.h"

namespace PackerCommands
{
    /** The inputs and the output that pack and bundle share, opened and checked before any work. */
    struct Packing
    {
        /** Opens both packages (and checks that they look like packages, unless --force) and
            checks the output against them and the stub, if there is one.
        */
        juce::Result open (const CommandLine& args, InputFile* stub);

        /** Packs the packages into `out`, whose messages name the output the user asked for. */
        juce::Result packInto (OutputFile& out);

        PackingOptions options;
        PayloadIndex::Index index;
        InputFile x86, x64;
        juce::String outputName;
        juce::File output;

    private:
        juce::Result openPackage (InputFile& file, const juce::String& option, const CommandLine& args);
    };
}
