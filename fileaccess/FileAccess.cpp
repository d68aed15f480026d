/*
 * Implements reading files through native handles: helpers for seeking and refusing non-regular
 * files, InputFile as a juce::InputStream, FileBytes as a whole-file buffer, and checkOutputPath.
 * InputFile keeps its first failure as a complete message; once one is set, read returns 0 and
 * setPosition returns false, so callers can check status() once at the end. readAll builds on
 * readRange, which builds on read. It then compares against the size and change time recorded at
 * opening to detect a file that changed.
 */
#include "FileAccess.h"

namespace
{
    // readRange reads one megabyte at a time, so keepGoing is asked between megabytes.
    constexpr size_t readPiece = 1 << 20;
}

juce::Result NativeFile::seekTo (Handle handle, juce::int64 newPosition, juce::uint64& position)
{
    // position is updated only when the seek succeeds.
    auto sought = seek (handle, (juce::uint64) newPosition);

    if (sought.wasOk())
        position = (juce::uint64) newPosition;

    return sought;
}

// Anything but a regular file fails, missing included, so callers must handle a missing path
// first, as checkOutputPath does.
juce::Result NativeFile::refuseIrregular (const Info& info)
{
    if (info.kind == Info::directory)
        return juce::Result::fail ("it is a directory");

    if (info.kind != Info::regular)
        return juce::Result::fail ("it is " + info.kindName + ", not a regular file");

    return juce::Result::ok();
}

//==============================================================================
InputFile::~InputFile()
{
    if (handle != NativeFile::invalidHandle)
        NativeFile::close (handle);
}

juce::Result InputFile::open (const juce::File& file, const juce::String& descriptionToUse)
{
    description = descriptionToUse;
    auto opened = NativeFile::openForReading (file, handle, info);
    // fail prefixes "cannot read" and the description and records the message, so status() reports
    // an open failure too.
    return opened.wasOk() ? opened : fail (opened.getErrorMessage());
}

juce::Result InputFile::openHandle (NativeFile::Handle existing, const juce::String& descriptionToUse)
{
    description = descriptionToUse;
    auto opened = NativeFile::duplicate (existing, handle);

    if (opened.wasOk())
        opened = NativeFile::infoOf (handle, info);

    // The duplicate shares its position with existing, so this seek to 0 also moves the position
    // of the original handle.
    if (opened.wasOk())
        opened = NativeFile::seek (handle, 0);

    return opened.wasOk() ? opened : fail (opened.getErrorMessage());
}

// Only the first failure is kept; later calls return it unchanged, so the message names the
// original cause.
juce::Result InputFile::fail (const juce::String& reason)
{
    if (failure.wasOk())
        failure = juce::Result::fail ("cannot read " + description + ": " + reason);

    return failure;
}

// Reads stop at the size recorded at opening, so a file that grew is read only to its old size.
// The loop repeats because NativeFile::read may return fewer bytes than asked. Example: size 10,
// position 8, numBytes 5 gives wanted 2.
int InputFile::read (void* destination, int numBytes)
{
    if (failure.failed() || numBytes <= 0 || position >= info.size)
        return 0;

    auto wanted = (size_t) juce::jmin ((juce::uint64) numBytes, info.size - position);
    size_t got = 0;

    while (got < wanted)
    {
        juce::String error;
        auto n = NativeFile::read (handle, static_cast<char*> (destination) + got, wanted - got, error);

        if (n < 0)
        {
            fail (error);
            break;
        }

        // Zero bytes before wanted means the file shrank.
        if (n == 0)
        {
            fail ("it was cut short while it was read");
            break;
        }

        got += (size_t) n;
    }

    // position advances by what was actually read, even after a failure.
    position += got;
    return (int) got;
}

bool InputFile::setPosition (juce::int64 newPosition)
{
    if (failure.failed() || newPosition < 0)
        return false;

    auto sought = NativeFile::seekTo (handle, newPosition, position);
    // fail always returns a failed result, so a failed seek records its reason and returns false.
    return sought.wasOk() || fail (sought.getErrorMessage()).wasOk();
}

juce::Result InputFile::readRange (juce::uint64 offset, void* destination, juce::uint64 length,
                                   const std::function<bool()>& keepGoing)
{
    if (! setPosition ((juce::int64) offset))
        return failure;

    for (juce::uint64 done = 0; done < length;)
    {
        if (keepGoing && ! keepGoing())
            return fail ("interrupted");

        auto piece = (int) juce::jmin ((juce::uint64) readPiece, length - done);

        // A short read with no recorded failure means that the file ended early.
        if (read (static_cast<char*> (destination) + done, piece) != piece)
            return failure.failed() ? failure : fail ("it was cut short while it was read");

        done += (juce::uint64) piece;
    }

    return juce::Result::ok();
}

juce::Result InputFile::readAll (FileBytes& bytes, const std::function<bool()>& keepGoing)
{
    // allocate leaves one spare byte past info.size for the probe below.
    if (! bytes.allocate (info.size))
        return fail ("there is not enough memory for its " + juce::String ((juce::int64) info.size) + " bytes");

    auto read = readRange (0, bytes.get(), info.size, keepGoing);

    if (read.failed())
        return read;

    juce::String error;

    // After info.size bytes, one more read must return 0. Anything else means the file grew or
    // could not be read, and either counts as a change.
    if (NativeFile::read (handle, bytes.get() + info.size, 1, error) != 0)
        return fail ("it changed while it was read");

    return checkUnchanged();
}

juce::Result InputFile::checkUnchanged()
{
    // A file that was written to while we read it is not the one we have.
    NativeFile::Info now;
    auto checked = NativeFile::infoOf (handle, now);

    if (checked.failed())
        return fail (checked.getErrorMessage());

    // Size and change time are compared with the values recorded when the file was opened.
    if (now.size != info.size || now.modified != info.modified)
        return fail ("it changed while it was read");

    // Returns failure rather than ok, so an earlier recorded failure still shows.
    return failure;
}

bool FileBytes::allocate (juce::uint64 newSize)
{
    size = 0;
    data.reset();

    // newSize + 1 must fit in size_t, so the largest value is refused.
    if (newSize >= (juce::uint64) std::numeric_limits<size_t>::max())
        return false;

    // calloc takes large blocks straight from the system, whose pages are zero until written.
    data.reset (static_cast<juce::uint8*> (std::calloc ((size_t) newSize + 1, 1)));
    // On failure, size is 0 and data is null.
    size = data != nullptr ? newSize : 0;
    return data != nullptr;
}

//==============================================================================
juce::Result checkOutputPath (const juce::File& output, const juce::String& description,
                              const std::vector<const InputFile*>& inputs)
{
    // What the user typed: juce::File would drop the slash that makes it a directory's name.
    if (description.endsWithChar ('/') || (juce::File::getSeparatorChar() == '\\' && description.endsWithChar ('\\')))
        return juce::Result::fail ("cannot write " + description + ": it is not a directory, and a file's name cannot end in a slash");

    NativeFile::Info info;
    auto checked = NativeFile::stat (output, info);

    if (checked.failed())
        return juce::Result::fail ("cannot write " + description + ": " + checked.getErrorMessage());

    // A missing output is accepted, since it will be created.
    if (info.kind == NativeFile::Info::missing)
        return juce::Result::ok();

    if (auto irregular = NativeFile::refuseIrregular (info); irregular.failed())
        return juce::Result::fail ("cannot write " + description + ": " + irregular.getErrorMessage());

    // Identities are compared rather than paths, so the same input reached through another path or
    // link is caught too.
    for (auto* input : inputs)
        if (input->identity() == info.identity)
            return juce::Result::fail ("cannot write " + description + ": it is the same file as the "
                                       + input->getDescription() + "; name another output");

    return juce::Result::ok();
}
