#include "OutputFile.h"

namespace
{
    constexpr size_t writeBufferSize = 1 << 18;
}

OutputFile::~OutputFile()
{
    if (handle != NativeFile::invalidHandle)
        NativeFile::close (handle);

    if (! committed && temporary != juce::File())
        NativeFile::remove (temporary);
}

juce::Result OutputFile::create (const juce::File& targetToUse, const juce::String& descriptionToUse)
{
    target = targetToUse;
    description = descriptionToUse;

    // A short name nobody else uses, beside the target so that the final rename stays on
    // one volume; not made from the target's name, so that any name the system takes for
    // the target works. The directory is kept as the user wrote it: juce::File would fold
    // "link/.." to nothing, where the kernel follows the link.
    const auto path = target.getFullPathName();
    const auto directory = path.substring (0, path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1);

    for (int attempt = 0;; ++attempt)
    {
        auto name = "jorpack-temp-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
        auto candidate = juce::File::createFileWithoutCheckingPath (directory + name);
        auto created = NativeFile::createNew (candidate, handle, true);

        if (created.wasOk())
        {
            temporary = candidate;
            break;
        }

        // Only a name that somebody else took just now is worth another try.
        if (attempt == 10 || ! candidate.exists())
            return fail (created.getErrorMessage());
    }

    buffer.reserve (writeBufferSize);
    return juce::Result::ok();
}

juce::Result OutputFile::fail (const juce::String& reason)
{
    if (failure.wasOk())
        failure = juce::Result::fail ("cannot write " + description + ": " + reason);

    return failure;
}

bool OutputFile::writeBuffer()
{
    if (buffer.empty() || failure.failed())
        return failure.wasOk();

    auto written = NativeFile::writeAll (handle, buffer.data(), buffer.size());
    buffer.clear();
    return written.wasOk() || fail (written.getErrorMessage()).wasOk();
}

bool OutputFile::write (const void* data, size_t size)
{
    if (failure.failed() || handle == NativeFile::invalidHandle)
        return false;

    if (buffer.size() + size > writeBufferSize && ! writeBuffer())
        return false;

    if (size >= writeBufferSize)
    {
        auto written = NativeFile::writeAll (handle, data, size);

        if (written.failed())
            return fail (written.getErrorMessage()).wasOk();
    }
    else
    {
        buffer.insert (buffer.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size);
    }

    position += size;
    return true;
}

void OutputFile::flush()
{
    writeBuffer();
}

bool OutputFile::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0 || ! writeBuffer())
        return false;

    auto sought = NativeFile::seekTo (handle, newPosition, position);
    return sought.wasOk() || fail (sought.getErrorMessage()).wasOk();
}

juce::Result OutputFile::finishWriting()
{
    if (handle == NativeFile::invalidHandle || ! writeBuffer())
        return failure;

    auto synced = NativeFile::sync (handle);
    return synced.wasOk() ? failure : fail (synced.getErrorMessage());
}

juce::Result OutputFile::readBack (InputFile& input, const juce::String& inputDescription)
{
    auto finished = finishWriting();
    return finished.wasOk() ? input.openHandle (handle, inputDescription) : finished;
}

juce::Result OutputFile::commit()
{
    auto finished = finishWriting();

    if (finished.failed() || handle == NativeFile::invalidHandle)
        return failure.failed() ? failure : fail ("it was not created");

    // Renamed while the handle is still open, so that the name is checked against the
    // file that was written, not one put in its place since.
    auto done = NativeFile::keep (handle);

    if (done.wasOk())
        done = NativeFile::replace (handle, temporary, target);

    // Once renamed, the synced data is the target's: closing can no longer lose it.
    committed = done.wasOk();
    NativeFile::close (handle);
    handle = NativeFile::invalidHandle;
    return done.wasOk() ? juce::Result::ok() : fail (done.getErrorMessage());
}
