#include "PackageLock.h"
#include "DebugOutput.h"

#include <windows.h>

PackageLock::~PackageLock()
{
    release();
}

namespace
{
    void* openPackage (const juce::File& package, DWORD shareMode, DWORD disposition)
    {
        auto file = CreateFileW (package.getFullPathName().toWideCharPointer(), GENERIC_READ, shareMode,
                                 nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (file != INVALID_HANDLE_VALUE)
            return file;

        outputDebugPrintf (L"CreateFileW returned INVALID_HANDLE_VALUE and GetLastError() is %d", GetLastError());
        return nullptr;
    }

    void closeHandle (void*& handle)
    {
        if (handle != nullptr)
            CloseHandle (handle);

        handle = nullptr;
    }
}

bool PackageLock::createAndPin (const juce::File& package)
{
    release();

    // Shares writing, so that the extraction can open the file, but never deletion: without
    // that, nobody can rename, replace or delete it while the pin is held.
    pinHandle = openPackage (package, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
    return pinHandle != nullptr;
}

bool PackageLock::lock (const juce::File& package)
{
    // Sharing reading only: msiexec opens its package for reading, and nobody can open it
    // for writing or deletion while this handle is open. The pin is let go only once the
    // lock holds, so the file is never free to be swapped.
    closeHandle (lockHandle);
    lockHandle = openPackage (package, FILE_SHARE_READ, OPEN_EXISTING);

    if (lockHandle == nullptr)
        return false;

    closeHandle (pinHandle);
    return true;
}

void PackageLock::release()
{
    closeHandle (pinHandle);
    closeHandle (lockHandle);
}
