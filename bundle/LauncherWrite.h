#pragma once

#include "InstallerResource.h"
#include "LauncherBundle.h"

#include <functional>

/** Writes the planned launcher: head, then payloadSize bytes from payload, then tail, and
    finally the image checksum over the whole file. The destination must be able to go back
    to the checksum field. keepGoing is asked between megabytes; false stops the writing.
*/
juce::Result writeLauncher (const LauncherPlan& plan, juce::InputStream& payload, juce::OutputStream& destination,
                            const std::function<bool()>& keepGoing = {});

/** Reads a written launcher back as list and the launcher read it: it must parse, and hold
    the planned resources with a payload resource of the planned size where the plan put it,
    and the planned index byte for byte, whose bytes payload then points at (they are not
    looked at). On failure the message
    completes a sentence that begins with its name.
*/
juce::Result readBackLauncher (const void* bytes, juce::uint64 size, const LauncherPlan& plan, PayloadBytes& payload);
