#include "SetupWorkspace.h"
#include "DebugOutput.h"

#include <windows.h>

juce::File createSetupWorkspace (const juce::File& temporaryDirectory)
{
    wchar_t name[MAX_PATH] = {};

    if (GetTempFileNameW (temporaryDirectory.getFullPathName().toWideCharPointer(), L"mif", 0, name) == 0)
    {
        outputDebugPrintf (L"GetTempFileName: error getting tempname, GetLastError=%d", GetLastError());
        return {};
    }

    // GetTempFileNameW reserved the name by creating an empty file there; the directory
    // takes its place.
    if (! DeleteFileW (name))
        outputDebugPrintf (L"DeleteFileW returned 0 and GetLastError() is %d", GetLastError());

    const juce::File workspace { juce::String (name) };

    if (! CreateDirectoryW (name, nullptr))
    {
        auto error = GetLastError();
        outputDebugPrintf (L"error creating temp directory: %s", workspace.getFullPathName());
        outputDebugPrintf (L"CreateDirectoryW returned 0 and GetLastError() is %d", error);
        return {};
    }

    return workspace;
}
