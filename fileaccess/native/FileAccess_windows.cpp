/*
 * Implements the NativeFile layer on Windows, with a HANDLE cast to Handle and failures worded by
 * FormatMessageW. stat and openForReading look at a file both before and after opening it, as the
 * POSIX version does. Files created with DELETE access can be marked delete-pending, so they
 * vanish when their last handle closes unless keep() clears the mark. replace renames through the
 * writing handle rather than by name. Single reads and writes are capped at 1 << 30 bytes so that
 * the size fits a DWORD.
 */
#include "FileAccess.h"

#include <windows.h>

namespace NativeFile
{
    namespace
    {
        juce::Result lastError()
        {
            const auto code = GetLastError();
            wchar_t* text = nullptr;
            auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
            // System text ends with a line break, which is trimmed. When FormatMessageW finds no
            // text, the number alone is used, such as "Windows error 5".
            juce::String message = length != 0 ? juce::String (text, (size_t) length).trim()
                                                : "Windows error " + juce::String ((juce::int64) code);
            LocalFree (text);
            return juce::Result::fail (message);
        }

        HANDLE native (Handle handle)   { return reinterpret_cast<HANDLE> (handle); }
        const wchar_t* path (const juce::File& file)   { return file.getFullPathName().toWideCharPointer(); }
    }

    juce::Result infoOf (Handle handle, Info& info)
    {
        info = {};
        const auto type = GetFileType (native (handle));

        // Pipes, character devices and the like are classified without asking for file
        // information, which leaves identity and size at zero.
        if (type != FILE_TYPE_DISK)
        {
            info.kind = Info::other;
            info.kindName = type == FILE_TYPE_PIPE ? "a pipe" : type == FILE_TYPE_CHAR ? "a device" : "a special file";
            return juce::Result::ok();
        }

        BY_HANDLE_FILE_INFORMATION file;

        if (! GetFileInformationByHandle (native (handle), &file))
            return lastError();

        info.kind = (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Info::directory : Info::regular;
        // The identity pairs the volume serial number with the 64-bit file index, built from its
        // high and low halves.
        info.identity = { file.dwVolumeSerialNumber, ((juce::uint64) file.nFileIndexHigh << 32) | file.nFileIndexLow };
        info.size = ((juce::uint64) file.nFileSizeHigh << 32) | file.nFileSizeLow;
        // Counts FILETIME ticks of 100 ns, not nanoseconds as on POSIX.
        info.modified = (juce::int64) (((juce::uint64) file.ftLastWriteTime.dwHighDateTime << 32) | file.ftLastWriteTime.dwLowDateTime);
        return juce::Result::ok();
    }

    juce::Result stat (const juce::File& file, Info& info)
    {
        info = {};

        // No access asked for: this only looks, whatever the file is (a directory too).
        auto h = CreateFileW (path (file), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (h == INVALID_HANDLE_VALUE)
        {
            const auto code = GetLastError();
            // Either not-found code counts as missing: ok with info cleared.
            return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? juce::Result::ok() : lastError();
        }

        auto result = infoOf (reinterpret_cast<Handle> (h), info);
        CloseHandle (h);
        return result;
    }

    juce::Result openForReading (const juce::File& file, Handle& handle, Info& info)
    {
        auto checked = stat (file, info);

        if (checked.wasOk() && info.kind == Info::missing)
        {
            // Sets the error code so the message reads as the system's own not-found text.
            SetLastError (ERROR_FILE_NOT_FOUND);
            return lastError();
        }

        if (checked.wasOk())
            checked = refuseIrregular (info);

        if (checked.failed())
            return checked;

        // Others may read it meanwhile, but nobody may write it.
        auto h = CreateFileW (path (file), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);

        if (h == INVALID_HANDLE_VALUE)
            return lastError();

        handle = reinterpret_cast<Handle> (h);
        // Checked again through the handle, since another file may have taken the name between
        // stat and open.
        checked = infoOf (handle, info);

        if (checked.wasOk())
            checked = refuseIrregular (info);

        if (checked.failed())
        {
            CloseHandle (h);
            handle = invalidHandle;
        }

        return checked;
    }

    namespace
    {
        juce::Result setDeletePending (Handle handle, bool pending)
        {
            // While the flag is set, the file is deleted when its last handle closes.
            FILE_DISPOSITION_INFO disposition { (BOOLEAN) (pending ? TRUE : FALSE) };
            return SetFileInformationByHandle (native (handle), FileDispositionInfo, &disposition, sizeof (disposition))
                       ? juce::Result::ok() : lastError();
        }
    }

    juce::Result createNew (const juce::File& file, Handle& handle, bool vanishIfAbandoned)
    {
        // CREATE_NEW fails if the name exists. DELETE access is what lets the disposition be set
        // and the file be renamed through this handle. Others may read or delete it, but not write
        // it.
        auto h = CreateFileW (path (file), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (h == INVALID_HANDLE_VALUE)
            return lastError();

        handle = reinterpret_cast<Handle> (h);
        auto result = vanishIfAbandoned ? setDeletePending (handle, true) : juce::Result::ok();

        // Without the pending mark the file would outlive the process, so it is closed and deleted
        // by name.
        if (result.failed())
        {
            CloseHandle (h);
            DeleteFileW (path (file));
            handle = invalidHandle;
        }

        return result;
    }

    juce::Result keep (Handle handle)
    {
        // Clearing the mark keeps the file once its handles close.
        return setDeletePending (handle, false);
    }

    juce::Result createScratch (const juce::File& directory, Handle& handle)
    {
        // Scratch files are always created delete-pending. There are at most eleven tries.
        for (int attempt = 0;; ++attempt)
        {
            auto candidate = directory.getChildFile ("jorpack-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp");
            auto created = createNew (candidate, handle, true);

            // Only a name that someone else holds is worth another try.
            if (created.wasOk() || attempt == 10 || ! candidate.exists())
                return created;
        }
    }

    juce::Result duplicate (Handle handle, Handle& copy)
    {
        HANDLE h = nullptr;

        // The copy has the same access rights and is not inheritable by child processes.
        if (! DuplicateHandle (GetCurrentProcess(), native (handle), GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return lastError();

        copy = reinterpret_cast<Handle> (h);
        return juce::Result::ok();
    }

    juce::int64 read (Handle handle, void* buffer, size_t size, juce::String& error)
    {
        DWORD got = 0;

        // A synchronous ReadFile reports success with got at 0 at end of file, which matches the
        // POSIX read.
        if (! ReadFile (native (handle), buffer, (DWORD) juce::jmin (size, (size_t) 1 << 30), &got, nullptr))
        {
            error = lastError().getErrorMessage();
            return -1;
        }

        return got;
    }

    juce::Result writeAll (Handle handle, const void* data, size_t size)
    {
        for (auto p = static_cast<const char*> (data); size > 0;)
        {
            DWORD written = 0;

            if (! WriteFile (native (handle), p, (DWORD) juce::jmin (size, (size_t) 1 << 30), &written, nullptr))
                return lastError();

            // A partial write advances by what was written, and the loop continues with the rest.
            p += written;
            size -= written;
        }

        return juce::Result::ok();
    }

    juce::Result seek (Handle handle, juce::uint64 position)
    {
        LARGE_INTEGER to;
        to.QuadPart = (LONGLONG) position;
        return SetFilePointerEx (native (handle), to, nullptr, FILE_BEGIN) ? juce::Result::ok() : lastError();
    }

    juce::Result sync (Handle handle)
    {
        return FlushFileBuffers (native (handle)) ? juce::Result::ok() : lastError();
    }

    juce::Result close (Handle handle)
    {
        return CloseHandle (native (handle)) ? juce::Result::ok() : lastError();
    }

    // The from path is unused. The rename goes through the handle itself.
    juce::Result replace (Handle handle, const juce::File&, const juce::File& to)
    {
        // Renamed through the handle that wrote it: whatever else has come to bear its name
        // since, this moves the file we wrote, or nothing.
        const auto target = to.getFullPathName();
        // sizeInBytes counts the terminator, which FileNameLength leaves out. For example, C:\a is
        // 4 units, so 10 bytes are copied and FileNameLength is 8.
        const auto length = target.toUTF16().sizeInBytes();
        // FILE_RENAME_INFO ends in a variable-length name, so the buffer holds the struct plus the
        // whole path.
        std::vector<char> storage (sizeof (FILE_RENAME_INFO) + length);
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*> (storage.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = (DWORD) (length - sizeof (WCHAR));
        target.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (rename->FileName), length);

        if (! SetFileInformationByHandle (native (handle), FileRenameInfo, rename, (DWORD) storage.size()))
            return lastError();

        // Flushed after the rename, so the written data is on disk once the call succeeds.
        return FlushFileBuffers (native (handle)) ? juce::Result::ok() : lastError();
    }

    void remove (const juce::File& file)
    {
        DeleteFileW (path (file));
    }

    bool stderrIsTerminal()
    {
        DWORD mode = 0;
        // GetConsoleMode succeeds only for a console, so redirected standard error gives false.
        return GetConsoleMode (GetStdHandle (STD_ERROR_HANDLE), &mode) != 0;
    }
}
