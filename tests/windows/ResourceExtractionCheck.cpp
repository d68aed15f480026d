// Extracts both packages from this program's own payload resource, through the
// launcher's extraction thread, into the directory named on the command line:
//
//   resource_extraction_check.exe OUTDIR
//
// Exits with 0 when both runs ended with 100, 1 otherwise. The debug lines are read by a
// debugger (dbgrun) around it; the test compares the files with the packed packages.

#include "InstallerProgress.h"
#include "PayloadFormat.h"
#include "WriteOSAppropriateInstallerThread.h"

#include <juce_core/juce_core.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: resource_extraction_check OUTDIR" << std::endl;
        return 2;
    }

    juce::File output (juce::String::fromUTF8 (argv[1]));
    output.createDirectory();
    int failures = 0;

    for (bool is64Bit : { false, true })
    {
        WriteOSAppropriateInstallerThread thread;
        thread.targetFile = output.getChildFile (PayloadFormat::packageFileName (is64Bit));
        thread.is64Bit = is64Bit;
        thread.targetFile.deleteFile();

        installerProgress = 0;
        thread.startThread();
        thread.waitForThreadToExit (-1);

        std::cout << (is64Bit ? "x64" : "x86") << ": " << installerProgress.load() << std::endl;

        if (installerProgress != 100)
            ++failures;
    }

    return failures == 0 ? 0 : 1;
}
