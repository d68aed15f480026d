#include "PinnedWorkspace.h"
#include "DebugOutput.h"
#include "SetupDecisions.h"
#include "WorkspaceSecurity.h"

#include <windows.h>
#include <winternl.h>

#include <string_view>

namespace
{
    void closeHandle (void*& handle)
    {
        if (handle != nullptr)
            CloseHandle (handle);

        handle = nullptr;
    }

    /** NtCreateFile on a name inside root, or on a full path when root is null. It is the one
        call that creates a directory and opens it in the same step, and that opens a file by
        its name inside a directory that is held open. Logs a failure, and leaves its error
        code in GetLastError() for the caller to tell a name already taken from the rest.
    */
    HANDLE createFile (HANDLE root, const juce::String& name, ACCESS_MASK access, ULONG share,
                       ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr)
    {
        UNICODE_STRING path {};

        if (root != nullptr)
        {
            RtlInitUnicodeString (&path, name.toWideCharPointer());
        }
        else if (! RtlDosPathNameToNtPathName_U (name.toWideCharPointer(), &path, nullptr, nullptr))
        {
            outputDebugPrintf (L"RtlDosPathNameToNtPathName_U returned 0 for %s", name);
            SetLastError (ERROR_INVALID_NAME);
            return nullptr;
        }

        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes (&attributes, &path, OBJ_CASE_INSENSITIVE, root, descriptor);
        IO_STATUS_BLOCK status {};
        HANDLE handle = nullptr;

        auto result = NtCreateFile (&handle, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                                    share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);

        if (root == nullptr)
            RtlFreeUnicodeString (&path);

        if (NT_SUCCESS (result))
            return handle;

        const auto error = RtlNtStatusToDosError (result);
        outputDebugPrintf (L"NtCreateFile returned 0x%s for %s and GetLastError() is %d",
                           juce::String::toHexString ((juce::uint32) result), name, (int) error);
        SetLastError (error);
        return nullptr;
    }

    /** Something stands at the name already: not ours, whoever put it there. */
    bool isNameTaken (DWORD error)
    {
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    }

    /** Marks what the handle refers to for deletion. Where Windows can, the name goes at once
        (POSIX semantics); otherwise it goes when the last handle to it closes, which may be
        somebody else's (a virus scanner's, say).
    */
    bool markForDeletion (HANDLE handle)
    {
        FILE_DISPOSITION_INFO_EX posix { FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS };
        constexpr auto fileDispositionInfoEx = (FILE_INFO_BY_HANDLE_CLASS) 21;   // Windows 10 1709 and later

        if (SetFileInformationByHandle (handle, fileDispositionInfoEx, &posix, sizeof (posix)))
            return true;

        FILE_DISPOSITION_INFO disposition { TRUE };
        return SetFileInformationByHandle (handle, FileDispositionInfo, &disposition, sizeof (disposition)) != 0;
    }

    /** True when the held directory lists nothing but "." and "..". A package that is marked
        for deletion but still open elsewhere is still listed, and keeps the directory from
        going for as long.
    */
    bool isEmpty (HANDLE directory)
    {
        alignas (8) char buffer[2048];
        auto restart = FileIdBothDirectoryRestartInfo;

        for (;;)
        {
            // No more entries, or no way to list them: the deletion itself will tell.
            if (! GetFileInformationByHandleEx (directory, restart, buffer, sizeof (buffer)))
            {
                if (GetLastError() != ERROR_NO_MORE_FILES)
                    outputDebugPrintf (L"GetFileInformationByHandleEx returned 0 and GetLastError() is %d", GetLastError());

                return true;
            }

            restart = FileIdBothDirectoryInfo;

            for (auto entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*> (buffer);;
                 entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*> (reinterpret_cast<char*> (entry) + entry->NextEntryOffset))
            {
                const std::wstring_view name (entry->FileName, entry->FileNameLength / sizeof (wchar_t));

                if (name != L"." && name != L"..")
                    return false;

                if (entry->NextEntryOffset == 0)
                    break;
            }
        }
    }

    bool deleteThrough (HANDLE handle, const juce::File& file, bool isDirectory)
    {
        // Somebody else's handle on the deleted package (a virus scanner's, say) keeps it
        // listed until that handle closes: the directory stays held and waits for a while.
        for (auto deadline = GetTickCount() + 2000; isDirectory && ! isEmpty (handle); Sleep (10))
        {
            if ((LONG) (GetTickCount() - deadline) > 0)
            {
                outputDebugPrintf (L"could not delete %s: it is not empty", file.getFullPathName());
                return false;
            }
        }

        if (markForDeletion (handle))
            return true;

        outputDebugPrintf (L"SetFileInformationByHandle returned 0 and GetLastError() is %d", GetLastError());
        outputDebugPrintf (L"could not delete %s", file.getFullPathName());
        return false;
    }
}

//==============================================================================
PinnedWorkspace::~PinnedWorkspace()
{
    release();
}

PinnedWorkspace::Failure PinnedWorkspace::create (const juce::File& temporaryDirectory)
{
    release();
    auto descriptor = createWorkspaceSecurityDescriptor();

    if (descriptor == nullptr)
    {
        outputDebugPrintf (L"error creating temp directory: %s", temporaryDirectory.getFullPathName());
        return Failure::other;
    }

    // The number only makes the name unpredictable enough that a planted folder is rarely in
    // the way; FILE_CREATE is what keeps anybody else's folder or junction from being used.
    juce::Random random;
    auto failure = Failure::unwritable;
    wchar_t name[MAX_PATH] = {};

    auto outcome = createUnderFreshName ([&random] { return (unsigned) random.nextInt(); }, [&] (unsigned number)
    {
        // With a nonzero number GetTempFileNameW creates nothing; it only forms the name.
        if (GetTempFileNameW (temporaryDirectory.getFullPathName().toWideCharPointer(), L"mif", number, name) == 0)
        {
            outputDebugPrintf (L"GetTempFileName: error getting tempname, GetLastError=%d", GetLastError());
            return NameAttempt::failed;
        }

        // Held with DELETE access, so that it can be removed through this handle at the end,
        // and shared without FILE_SHARE_DELETE, so that nobody else can rename or remove it.
        directoryHandle = createFile (nullptr, juce::String (name), DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE,
                                      descriptor.get());

        if (directoryHandle != nullptr)
            return NameAttempt::created;

        failure = isNameTaken (GetLastError()) ? Failure::other : Failure::unwritable;
        return failure == Failure::other ? NameAttempt::nameTaken : NameAttempt::failed;
    });

    if (outcome != NameAttempt::created)
    {
        if (name[0] != 0)
            outputDebugPrintf (L"error creating temp directory: %s", juce::String (name));

        return failure;
    }

    directory = juce::File (juce::String (name));
    return Failure::none;
}

PinnedWorkspace::Failure PinnedWorkspace::createPackage (const juce::String& fileName)
{
    // Shares writing, so that the extraction can open it by its path, but never deletion:
    // without that, nobody can rename, replace or delete it while the pin is held.
    closeHandle (packageHandle);
    packageHandle = createFile (directoryHandle, fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                FILE_CREATE, FILE_NON_DIRECTORY_FILE);

    if (packageHandle == nullptr)
        return isNameTaken (GetLastError()) ? Failure::other : Failure::unwritable;

    package = directory.getChildFile (fileName);
    return Failure::none;
}

bool PinnedWorkspace::lockPackage()
{
    // The same file object opened anew, sharing reading only: msiexec opens its package for
    // reading, and nobody can open it for writing or deletion while this handle is open.
    auto lock = ReOpenFile (packageHandle, GENERIC_READ, FILE_SHARE_READ, 0);

    if (lock == INVALID_HANDLE_VALUE)
    {
        outputDebugPrintf (L"ReOpenFile returned INVALID_HANDLE_VALUE and GetLastError() is %d", GetLastError());
        return false;
    }

    closeHandle (packageHandle);
    packageHandle = lock;

    // The extraction wrote the package by its path. Windows lets nobody rename a folder above
    // a file that is held open, so that path leads to the pinned file; should it ever lead
    // elsewhere, the pinned file did not get the bytes, and the installer must not run.
    LARGE_INTEGER size {};

    if (! GetFileSizeEx (packageHandle, &size))
    {
        outputDebugPrintf (L"GetFileSizeEx returned 0 and GetLastError() is %d", GetLastError());
        return false;
    }

    if (size.QuadPart != package.getSize())
    {
        outputDebugPrintf (L"%s is not the package that the launcher created", package.getFullPathName());
        return false;
    }

    return true;
}

void PinnedWorkspace::remove()
{
    closeHandle (packageHandle);

    if (directoryHandle == nullptr)
        return;

    // The package is opened anew by its name inside the held directory, not following a
    // reparse point: whatever stands there is deleted, and nothing outside the workspace. The
    // lock itself cannot do it: a lock with delete access would keep msiexec, which shares
    // reading only, from opening the package at all.
    if (package != juce::File())
    {
        if (auto file = createFile (directoryHandle, package.getFileName(), DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, FILE_OPEN_REPARSE_POINT))
        {
            deleteThrough (file, package, false);
            CloseHandle (file);
        }
        else
        {
            outputDebugPrintf (L"could not delete %s", package.getFullPathName());
        }
    }

    // Gone as soon as this last handle closes; only an empty directory can go.
    deleteThrough (directoryHandle, directory, true);
    release();
}

void PinnedWorkspace::release()
{
    closeHandle (packageHandle);
    closeHandle (directoryHandle);
    directory = juce::File();
    package = juce::File();
}
