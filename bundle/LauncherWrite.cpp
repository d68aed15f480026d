// The planned launcher onto its destination, and the check that reads it back.

#include "LauncherWrite.h"

// Streams head, payload and tail through put, so the checksum covers every byte in file order,
// then seeks back to patch the checksum field. Any failed write, short read or false from
// keepGoing returns a failure and leaves the destination partly written.
juce::Result writeLauncher (const LauncherPlan& plan, juce::InputStream& payload, juce::OutputStream& destination,
                            const std::function<bool()>& keepGoing)
{
    PeChecksum checksum;

    // put feeds the checksum before writing, and counts an empty piece as written, so an empty
    // head or tail never reaches destination.write.
    auto put = [&] (const void* data, size_t size)
    {
        checksum.add (data, size);
        return size == 0 || destination.write (data, size);
    };

    const auto cannotWrite = juce::Result::fail ("could not write the launcher");

    if (! put (plan.head.getData(), plan.head.getSize()))
        return cannotWrite;

    // One megabyte per step, so keepGoing is asked once per megabyte, and wanted never exceeds
    // this, so the cast to int cannot overflow. For example, a 2.5 MiB payload is copied as 1 MiB,
    // 1 MiB, then 0.5 MiB.
    constexpr int piece = 1 << 20;
    juce::HeapBlock<char> buffer (piece);

    for (juce::uint64 copied = 0; copied < plan.payloadSize;)
    {
        if (keepGoing && ! keepGoing())
            return juce::Result::fail ("interrupted");

        auto wanted = (int) juce::jmin ((juce::uint64) piece, plan.payloadSize - copied);

        if (payload.read (buffer, wanted) != wanted)
            return juce::Result::fail ("the payload could not be read to its end");

        if (! put (buffer, (size_t) wanted))
            return cannotWrite;

        copied += (juce::uint64) wanted;
    }

    if (! put (plan.tail.getData(), plan.tail.getSize()))
        return cannotWrite;

    // The checksum is taken only after the tail, so it covers the whole file; after patching the
    // field at checksumOffset, the position goes back to end.
    juce::uint8 field[4];
    Pe::write32 (field, checksum.result());
    const auto end = destination.getPosition();

    if (! destination.setPosition ((juce::int64) plan.checksumOffset) || ! destination.write (field, sizeof (field))
         || ! destination.setPosition (end))
        return cannotWrite;

    return juce::Result::ok();
}

// Compares the parsed resources with the plan: the payload must have payloadSize bytes starting
// right after head, the resource count must match, and size must equal head plus payload plus
// tail.
juce::Result readBackLauncher (const void* bytes, juce::uint64 size, const LauncherPlan& plan, PayloadBytes& payload)
{
    PeImage image;
    std::vector<PeResource> resources;
    auto read = image.parse (bytes, size);

    if (read.wasOk())
        read = readResources (image, resources);

    if (read.failed())
        return read;

    auto found = findResource (resources, LauncherResource::type(), LauncherResource::name());

    if (! found || found->size != plan.payloadSize || found->data != static_cast<const juce::uint8*> (bytes) + plan.head.getSize()
         || resources.size() != plan.resourceCount || size != plan.head.getSize() + plan.payloadSize + plan.tail.getSize())
        return juce::Result::fail ("does not hold the resources that were written");

    // An empty plan.index means that no index resource is checked.
    if (plan.index.getSize() > 0)
    {
        auto index = findResource (resources, LauncherResource::type(), LauncherResource::indexName());

        if (! index || index->size != plan.index.getSize() || std::memcmp (index->data, plan.index.getData(), plan.index.getSize()) != 0)
            return juce::Result::fail ("does not hold the payload index that was written");
    }

        // payload points into bytes, so it is valid only as long as bytes is.
        payload = { found->data, (size_t) found->size };
    return juce::Result::ok();
}
