#include "PackageLock.h"
#include "DebugOutput.h"

#include <windows.h>

PackageLock::~PackageLock()
{
    release();
}

bool PackageLock::lock (const juce::File& package)
{
    release();

    // Sharing reading only: msiexec opens its package for reading, and nobody can open it
    // for writing or deletion while this handle is open.
    auto file = CreateFileW (package.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (file == INVALID_HANDLE_VALUE)
    {
        outputDebugPrintf (L"CreateFileW returned INVALID_HANDLE_VALUE and GetLastError() is %d", GetLastError());
        return false;
    }

    handle = file;
    return true;
}

void PackageLock::release()
{
    if (handle != nullptr)
        CloseHandle (handle);

    handle = nullptr;
}
