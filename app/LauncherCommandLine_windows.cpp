/*
 * Reads the process's command line as Windows holds it and lets the system's own parser pick out
 * the program's name.
 */
#include "LauncherCommandLine.h"
#include "DebugOutput.h"

#include <windows.h>
#include <shellapi.h>

juce::String getLauncherCommandLine()
{
    return juce::String (GetCommandLineW());
}

std::optional<juce::String> programNameIn (const juce::String& commandLine)
{
    int count = 0;
    // The array is one block, freed below; a count of zero leaves the name empty.
    auto arguments = CommandLineToArgvW (commandLine.toWideCharPointer(), &count);

    if (arguments == nullptr)
    {
        outputDebugPrintf (L"CommandLineToArgvW returned NULL and GetLastError() is %d", GetLastError());
        return {};
    }

    std::optional<juce::String> name;

    if (count > 0)
        name = juce::String (arguments[0]);

    LocalFree (arguments);
    return name;
}
