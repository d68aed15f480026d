/*
 * Reads an input's payload by position through a handle of its own, opened only if it is the same
 * file the caller's InputFile already has open. Each read loops over positioned reads until every
 * byte has arrived. The first failure is kept under a lock, so reads made from several threads at
 * once all report that one message. payload() records a base offset that every later readAt call
 * adds to its own offset.
 */
#include "PayloadFile.h"

PayloadFile::~PayloadFile()
{
    if (handle != NativeFile::invalidHandle)
        NativeFile::close (handle);
}

juce::Result PayloadFile::open (const juce::File& file, const InputFile& input)
{
    // Set before anything can fail, so that every message from fail() names the input.
    description = input.getDescription();
    auto opened = NativeFile::openForReading (file, handle, info);

    if (opened.failed())
        return fail (opened.getErrorMessage());

    // Renamed over between the two opens: what we would read is not what was named.
    if (! (info.identity == input.identity()))
        return fail ("it changed while it was read");

    return juce::Result::ok();
}

// Only the first reason is kept. Later calls return that same message, so status() reports the
// earliest failure even when reads run concurrently.
juce::Result PayloadFile::fail (const juce::String& reason) const
{
    std::lock_guard<std::mutex> lock (failureLock);

    if (failure.wasOk())
        failure = juce::Result::fail ("cannot read " + description + ": " + reason);

    return failure;
}

// A read may return fewer bytes than asked for. For example, 100 bytes asked for at offset 950 of
// a 1000-byte file come back as 50 bytes, then 0, which fails as cut short.
juce::Result PayloadFile::read (juce::uint64 offset, void* destination, size_t length) const
{
    for (size_t done = 0; done < length;)
    {
        juce::String error;
        auto n = NativeFile::readAt (handle, offset + done, static_cast<char*> (destination) + done, length - done, error);

        if (n < 0)
            return fail (error);

        if (n == 0)
            return fail ("it was cut short while it was read");

        done += (size_t) n;
    }

    return juce::Result::ok();
}

PayloadBytes PayloadFile::payload (juce::uint64 offset, size_t length)
{
    // This is shared state. A later call moves the base of every readAt call, including calls for
    // earlier payloads.
    payloadOffset = offset;
    return { nullptr, length, this };
}

// The offset is relative to the payload's start: after payload (4096, n), readAt (10, …) reads
// file offset 4106.
bool PayloadFile::readAt (std::uint64_t offset, void* destination, size_t length) const
{
    return read (payloadOffset + offset, destination, length).wasOk();
}

juce::Result PayloadFile::status() const
{
    std::lock_guard<std::mutex> lock (failureLock);
    return failure;
}
