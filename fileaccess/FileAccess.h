#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** The packer's own file access: juce's streams would open a FIFO and wait on it for good,
    say nothing of why a call failed, and replace a file by removing it first when renaming
    does not work. Every failure here carries the system's own words (strerror, or Windows'
    FormatMessage).
*/
namespace NativeFile
{
    using Handle = std::intptr_t;
    constexpr Handle invalidHandle = -1;

    /** The same file, whatever the path: device and inode, or volume serial and file index. */
    struct Identity
    {
        juce::uint64 volume = 0, index = 0;
        bool operator== (const Identity& other) const noexcept   { return volume == other.volume && index == other.index; }
    };

    struct Info
    {
        enum Kind { missing, regular, directory, other } kind = missing;
        juce::String kindName;              // "a FIFO", "a device", ... for what is not a regular file
        Identity identity;
        juce::uint64 size = 0;
        juce::int64 modified = 0;           // in the system's own unit, only ever compared
    };

    /** Fails, saying what it is, for anything but a regular file. */
    juce::Result refuseIrregular (const Info& info);

    /** What is at the path now, following links. A path that does not exist is `missing`,
        not an error.
    */
    juce::Result stat (const juce::File& file, Info& info);

    /** Opens a regular file for reading, refusing anything else before a byte is read or
        anything can block.
    */
    juce::Result openForReading (const juce::File& file, Handle& handle, Info& info);

    /** Creates a file that must not exist yet, for writing and reading. With
        vanishIfAbandoned, Windows deletes it when its last handle closes, also when the
        process is killed (as Wine kills it on SIGTERM), until keep() is called; nobody can
        open it by its name meanwhile. Elsewhere the flag changes nothing: jorpack catches
        SIGINT, SIGTERM, SIGHUP and SIGQUIT and removes the file; only SIGKILL leaves it.
    */
    juce::Result createNew (const juce::File& file, Handle& handle, bool vanishIfAbandoned);

    /** Undoes vanishIfAbandoned. */
    juce::Result keep (Handle handle);

    /** Creates a scratch file in directory, to be written and read back through its handle,
        of which nothing is left once that handle closes, however the process ends, SIGKILL
        included: on Linux it never has a name (O_TMPFILE), elsewhere on POSIX it loses its
        name as soon as it is made, and on Windows it is created as createNew does with
        vanishIfAbandoned. Nobody can open it by a name.
    */
    juce::Result createScratch (const juce::File& directory, Handle& handle);

    /** A second handle to the same open file, sharing its position. */
    juce::Result duplicate (Handle handle, Handle& copy);

    juce::Result infoOf (Handle handle, Info& info);

    /** Reads up to size bytes; -1 on failure, with the reason in error. */
    juce::int64 read (Handle handle, void* buffer, size_t size, juce::String& error);

    juce::Result writeAll (Handle handle, const void* data, size_t size);
    juce::Result seek (Handle handle, juce::uint64 position);

    /** Seeks, and on success keeps the new position in `position`. */
    juce::Result seekTo (Handle handle, juce::int64 newPosition, juce::uint64& position);

    /** Commits the data to the disk, where a full disk or quota can still refuse it. */
    juce::Result sync (Handle handle);

    juce::Result close (Handle handle);

    /** Renames from, which handle has open, over to in one step, as the last step of
        writing: a name that no longer leads to that file (someone swapped in a link or
        another file) fails it, and nothing is renamed. Windows renames through the handle
        itself; POSIX compares what the name holds, without following a link, with what the
        handle has open, and then renames.
    */
    juce::Result replace (Handle handle, const juce::File& from, const juce::File& to);

    void remove (const juce::File& file);

    /** Whether stderr is a terminal, where a progress line can be rewritten in place. */
    bool stderrIsTerminal();
}

//==============================================================================
/** A file's bytes in memory, allocated without throwing and zeroed lazily: pages that are
    never written cost no memory, so a launcher can be read back without its payload.
*/
struct FileBytes
{
    /** Room for size bytes, and one more. */
    bool allocate (juce::uint64 size);

    const juce::uint8* get() const noexcept      { return data.get(); }
    juce::uint8* get() noexcept                  { return data.get(); }

    juce::uint64 size = 0;

private:
    struct Free { void operator() (juce::uint8* p) const noexcept { std::free (p); } };
    std::unique_ptr<juce::uint8, Free> data;
};

/** A regular file opened for reading, as a juce stream. Reading past a spot where the file
    has been cut short, or any read error, fails the stream; status() then says why.
*/
class InputFile  : public juce::InputStream
{
public:
    ~InputFile() override;

    /** Opens the file; `description` names it in every message ("stub a.exe"). */
    juce::Result open (const juce::File& file, const juce::String& description);

    /** Reads from the start of a file that is open already, through a handle of its own. */
    juce::Result openHandle (NativeFile::Handle existing, const juce::String& description);

    const NativeFile::Identity& identity() const noexcept   { return info.identity; }
    const juce::String& getDescription() const noexcept     { return description; }

    /** The first read failure, as a whole message ("cannot read stub a.exe: ..."). */
    juce::Result status() const                             { return failure; }

    /** Reads the whole file into memory and checks that it did not change meanwhile.
        keepGoing is asked between megabytes.
    */
    juce::Result readAll (FileBytes& bytes, const std::function<bool()>& keepGoing);

    /** Fails when the file's size or time of change differ from what they were when it was opened. */
    juce::Result checkUnchanged();

    /** Reads length bytes from offset into destination, all of them or fails. */
    juce::Result readRange (juce::uint64 offset, void* destination, juce::uint64 length,
                            const std::function<bool()>& keepGoing);

    juce::int64 getTotalLength() override                   { return (juce::int64) info.size; }
    bool isExhausted() override                             { return position >= info.size; }
    int read (void* destination, int numBytes) override;
    juce::int64 getPosition() override                      { return (juce::int64) position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    juce::Result fail (const juce::String& reason);

    NativeFile::Handle handle = NativeFile::invalidHandle;
    NativeFile::Info info;
    juce::String description;
    juce::uint64 position = 0;
    juce::Result failure = juce::Result::ok();
};

//==============================================================================
/** Refuses an output path that holds a directory or anything else that is not a regular
    file, or that is one of the inputs under any name; description is the output's name as
    the user gave it, and one that ends in a slash is refused too.
*/
juce::Result checkOutputPath (const juce::File& output, const juce::String& description,
                              const std::vector<const InputFile*>& inputs);
