/*
 * Implements the NativeFile layer on POSIX, with file descriptors as handles and strerror text as
 * failure messages. stat, infoOf and openForReading all fill an Info through describe().
 * openForReading checks the file's kind both by name and through the descriptor. createNew and
 * createScratch never reuse an existing name. replace renames the written temporary file over its
 * target, but only after confirming the name still refers to the open descriptor. Reads and writes
 * retry when a signal interrupts them.
 */
#include "FileAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NativeFile
{
    namespace
    {
        juce::Result lastError()
        {
            return juce::Result::fail (juce::String::fromUTF8 (std::strerror (errno)));
        }

        void describe (const struct stat& s, Info& info)
        {
            // The kind name is only meaningful for the other kind. modified counts nanoseconds: 2
            // s plus 5 ns gives 2000000005.
            info.kind = S_ISREG (s.st_mode) ? Info::regular : S_ISDIR (s.st_mode) ? Info::directory : Info::other;
            info.kindName = S_ISFIFO (s.st_mode) ? "a FIFO" : S_ISSOCK (s.st_mode) ? "a socket"
                          : S_ISCHR (s.st_mode) || S_ISBLK (s.st_mode) ? "a device" : "a special file";
            info.identity = { (juce::uint64) s.st_dev, (juce::uint64) s.st_ino };
            info.size = (juce::uint64) s.st_size;
            info.modified = (juce::int64) s.st_mtim.tv_sec * 1000000000 + s.st_mtim.tv_nsec;
        }

        const char* path (const juce::File& file)   { return file.getFullPathName().toRawUTF8(); }
    }

    // A missing file is not a failure. It leaves info cleared, which callers read as
    // Info::missing.
    juce::Result stat (const juce::File& file, Info& info)
    {
        struct stat s;
        info = {};

        if (::stat (path (file), &s) != 0)
            return errno == ENOENT ? juce::Result::ok() : lastError();

        describe (s, info);
        return juce::Result::ok();
    }

    juce::Result openForReading (const juce::File& file, Handle& handle, Info& info)
    {
        // Looked at before it is opened, and again through the descriptor, which a FIFO
        // swapped in between cannot block: O_NONBLOCK opens it at once.
        auto checked = stat (file, info);

        // Turns the missing case into the system's own ENOENT message.
        if (checked.wasOk() && info.kind == Info::missing)
            return juce::Result::fail (juce::String::fromUTF8 (std::strerror (ENOENT)));

        if (checked.wasOk())
            checked = refuseIrregular (info);

        if (checked.failed())
            return checked;

        auto fd = ::open (path (file), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return lastError();

        handle = fd;
        checked = infoOf (handle, info);

        if (checked.wasOk())
            checked = refuseIrregular (info);

        // Setting the flags to 0 clears O_NONBLOCK once the file is known to be regular, so later
        // reads block normally. It leaves the read-only access mode as it is.
        if (checked.wasOk() && ::fcntl (fd, F_SETFL, 0) != 0)
            checked = lastError();

        // Closed on any failure, so the caller never holds a handle that failed its checks.
        if (checked.failed())
        {
            ::close (fd);
            handle = invalidHandle;
        }

        return checked;
    }

    // O_EXCL fails when the name exists, so this never truncates another file. The last parameter
    // is unused here, and keep() does nothing.
    juce::Result createNew (const juce::File& file, Handle& handle, bool)
    {
        auto fd = ::open (path (file), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0)
            return lastError();

        handle = fd;
        return juce::Result::ok();
    }

    juce::Result keep (Handle)
    {
        return juce::Result::ok();
    }

    juce::Result createScratch (const juce::File& directory, Handle& handle)
    {
        int fd = -1;

       #ifdef O_TMPFILE
        // Creates a file with no name in the directory, so nothing is left behind if the process
        // dies.
        fd = ::open (path (directory), O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600);
       #endif

        // Not every file system makes files without a name: then the name lasts only from
        // open to unlink, too short a time for a signal to matter.
        for (int attempt = 0; fd < 0; ++attempt)
        {
            // Only EEXIST earns another random name. When attempt reaches 10, after eleven tries,
            // the last error is returned.
            auto candidate = directory.getChildFile ("jorpack-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp");
            fd = ::open (path (candidate), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

            if (fd >= 0)
                ::unlink (path (candidate));
            else if (errno != EEXIST || attempt == 10)
                return lastError();
        }

        handle = fd;
        return juce::Result::ok();
    }

    juce::Result duplicate (Handle handle, Handle& copy)
    {
        // The copy gets the lowest free descriptor, marked close-on-exec, and shares the file
        // offset with the original.
        auto fd = ::fcntl ((int) handle, F_DUPFD_CLOEXEC, 0);

        if (fd < 0)
            return lastError();

        copy = fd;
        return juce::Result::ok();
    }

    juce::Result infoOf (Handle handle, Info& info)
    {
        struct stat s;

        if (::fstat ((int) handle, &s) != 0)
            return lastError();

        describe (s, info);
        return juce::Result::ok();
    }

    // Returns 0 at end of file. It returns -1 with the reason in error, and it retries a read that
    // a signal interrupted.
    juce::int64 read (Handle handle, void* buffer, size_t size, juce::String& error)
    {
        for (;;)
        {
            auto n = ::read ((int) handle, buffer, size);

            if (n >= 0 || errno != EINTR)
            {
                if (n < 0)
                    error = lastError().getErrorMessage();

                return (juce::int64) n;
            }
        }
    }

    // Advances past partial writes. A write of zero bytes ends the loop as a failure rather than
    // spinning.
    juce::Result writeAll (Handle handle, const void* data, size_t size)
    {
        for (auto p = static_cast<const char*> (data); size > 0;)
        {
            auto n = ::write ((int) handle, p, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return lastError();

            p += n;
            size -= (size_t) n;
        }

        return juce::Result::ok();
    }

    juce::Result seek (Handle handle, juce::uint64 position)
    {
        // Succeeds only when lseek reports landing exactly at the asked-for position.
        return ::lseek ((int) handle, (off_t) position, SEEK_SET) == (off_t) position ? juce::Result::ok() : lastError();
    }

    juce::Result sync (Handle handle)
    {
        return ::fsync ((int) handle) == 0 ? juce::Result::ok() : lastError();
    }

    juce::Result close (Handle handle)
    {
        return ::close ((int) handle) == 0 ? juce::Result::ok() : lastError();
    }

    juce::Result replace (Handle handle, const juce::File& from, const juce::File& to)
    {
        struct stat named, opened;

        // lstat does not follow a symbolic link, so a link placed at from fails the S_ISREG test.
        if (::lstat (path (from), &named) != 0 || ::fstat ((int) handle, &opened) != 0)
            return lastError();

        if (! S_ISREG (named.st_mode) || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
            return juce::Result::fail ("its temporary file " + from.getFileName() + " was replaced while it was written");

        // rename replaces any existing target in one step.
        return ::rename (path (from), path (to)) == 0 ? juce::Result::ok() : lastError();
    }

    // Errors are ignored: the file may already be gone.
    void remove (const juce::File& file)
    {
        ::unlink (path (file));
    }

    // isatty returns 1 only when standard error is a terminal.
    bool stderrIsTerminal()
    {
        return ::isatty (STDERR_FILENO) == 1;
    }
}
