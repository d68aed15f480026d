#include "WriteOSAppropriateInstallerThread.h"
#include "InstallerProgress.h"
#include "PackageExtraction.h"

WriteOSAppropriateInstallerThread::WriteOSAppropriateInstallerThread()
    : juce::Thread ("WriteInstallerThread")
{
}

WriteOSAppropriateInstallerThread::~WriteOSAppropriateInstallerThread()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void WriteOSAppropriateInstallerThread::run()
{
    bool success = false;

    if (auto payload = locatePayload())
        success = writeOSAppropriateInstaller (*payload, is64Bit, targetFile,
                                               [this] { return threadShouldExit(); },
                                               installerProgress);

    if (success && onPackageComplete)
        success = onPackageComplete();

    installerProgress = success ? 100 : -1;
}
