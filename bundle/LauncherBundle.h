#pragma once

#include "LauncherIdentity.h"
#include "PeResources.h"

#include <ProductConstants.h>

/** The payload resource as the launcher looks it up, by the name, type and language that
    ProductConstants.h gives.
*/
namespace LauncherResource
{
    inline ResourceId type()                  { return ResourceId::of (JOR_PAYLOAD_RESOURCE_TYPE); }
    inline ResourceId name()                  { return ResourceId::of (u"" JOR_PAYLOAD_RESOURCE_NAME); }

    /** Where the payload's chunks lie (see PayloadIndex), beside it with the same type and language. */
    inline ResourceId indexName()             { return ResourceId::of (u"" JOR_INDEX_RESOURCE_NAME); }
    constexpr juce::uint32 language = JOR_PAYLOAD_RESOURCE_LANGUAGE;

    /** The most a resource's 32-bit size field can say. */
    constexpr juce::uint64 maxSize = 0xffffffffu;
}

/** A launcher made from a stub: everything before the payload's bytes and everything after
    them, with the headers already describing the whole file.
*/
struct LauncherPlan
{
    juce::MemoryBlock head;             // headers, sections, the resource tree, the stub's other resources
    juce::uint64 payloadSize = 0;
    juce::MemoryBlock tail;             // padding, sections moved behind the resources, data appended to the stub
    juce::uint64 checksumOffset = 0;    // the checksum field, zero in head until the file is written
    size_t resourceCount = 0;           // the launcher's, its payload included
    juce::MemoryBlock index;            // the index resource written into head, if any

    bool replacedPayload = false;       // the stub carried a payload resource already
    bool droppedSignature = false;      // the stub was signed; a changed file cannot keep the signature
    bool appendedSection = false;       // the resources could not grow where they were, so a new section holds them

    juce::StringArray warnings;         // from writing the identity: lines for the user that do not stop the bundle
};

/** Plans a copy of the stub with a payload of payloadSize bytes as its payload
    resource, and the identity written into its version information, icon and window texts
    (see applyIdentity), and index, unless empty, as its index resource. Every other
    resource keeps its type, name, language and bytes; a payload or index resource that the
    stub has already is replaced, in whichever language.

    The resource section is rebuilt where it is when only discardable sections (such as the
    base relocations) follow it, which then move up behind it, and no relocation patches it;
    otherwise a new resource section goes at the end of the image. A certificate table is
    left out. What no reader would take (more than 65,535 resources, a 97th section, a file
    past 4 GiB) is refused before anything is allocated for it.

    On failure the message completes a sentence that begins with the stub's name.
*/
juce::Result planLauncher (const PeImage& stub, juce::uint64 payloadSize, LauncherPlan& plan,
                           const LauncherIdentity& identity = {}, const juce::MemoryBlock& index = {});
