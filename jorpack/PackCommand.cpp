#include "PackCommand.h"
#include "Packing.h"

namespace PackerCommands
{
    juce::Result pack (const CommandLine& args)
    {
        Packing packing;
        OutputFile out, indexOut;
        bool withIndex = false;

        // The index goes beside the payload, which stays exactly what readers of a payload
        // file take; it is written last, so that an index never names another payload's chunks.
        // A payload whose name leaves no room for ".index" goes without: it is still read, on
        // one thread.
        auto packed = inOrder ({ [&] { return packing.open (args, nullptr); },
                                 [&]
                                 {
                                     withIndex = nameCanExist (indexFileFor (packing.output));
                                     return withIndex ? checkOutputPath (indexFileFor (packing.output), packing.outputName + ".index",
                                                                         { &packing.x86, &packing.x64 })
                                                      : juce::Result::ok();
                                 },
                                 [&] { return out.create (packing.output, packing.outputName); },
                                 [&] { return withIndex ? indexOut.create (indexFileFor (packing.output), packing.outputName + ".index")
                                                        : juce::Result::ok(); },
                                 [&] { return packing.packInto (out); },
                                 [&]
                                 {
                                     if (! withIndex)
                                         return juce::Result::ok();

                                     auto blob = PayloadIndex::write (packing.index);
                                     return indexOut.write (blob.getData(), blob.getSize()) ? indexOut.finishWriting() : indexOut.status();
                                 },
                                 [&] { return keepGoing() ? out.commit() : juce::Result::fail ("interrupted while packing " + packing.outputName); },
                                 [&] { return withIndex ? indexOut.commit() : juce::Result::ok(); } });

        if (packed.wasOk() && ! withIndex)
            tell ("warning: no index beside " + packing.outputName + ": its name would be too long, so readers inflate it on one thread");

        return packed;
    }
}
