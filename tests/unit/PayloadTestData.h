#pragma once

#include "InstallerResource.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace testdata
{
    /** Deterministic, incompressible package bytes. */
    std::string makePackage (size_t size, juce::uint32 seed);

    /** How a reference packer fills the unused part of slots. */
    enum class SlotFill
    {
        zeros,
        pattern,            // 0xa5, 0x5a, ... nothing a reader should ever see
        previousBlock       // the bytes at the same positions in the package's previous block
    };

    /** The decompressed payload, laid out straight from the format rules, independently of
        the project's writer.
    */
    std::string layOutPayload (const std::string& x86, const std::string& x64, SlotFill fill);

    /** A zlib stream of the given bytes, as any packer might produce it. */
    std::string zlibCompress (const std::string& data, int level);

    inline PayloadBytes bytesOf (const std::string& s)   { return { s.data(), s.size() }; }

    std::string readFile (const juce::File& file);

    /** Runs f with everything written to stderr (where the debug output goes off Windows)
        and returns that text.
    */
    std::string captureDebugOutput (const std::function<void()>& f);
}
