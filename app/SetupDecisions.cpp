#include "SetupDecisions.h"

namespace
{
    constexpr unsigned long errorCallNotImplemented = 120;
    constexpr unsigned long stillActive = 259;
}

bool windowsIs64Bit (bool probeFound, bool probeSucceeded, unsigned long lastError) noexcept
{
    if (! probeFound)
        return false;

    return probeSucceeded || lastError != errorCallNotImplemented;
}

EngineStep decideOnTick (bool extractionRunning, int installerProgressValue, bool quitRequested) noexcept
{
    if (extractionRunning)
        return EngineStep::keepWaiting;

    if (installerProgressValue == 100 && ! quitRequested)
        return EngineStep::runInstaller;

    return EngineStep::giveUp;
}

InstallerRun interpretInstallerWait (bool waitSucceeded, bool exitCodeKnown, unsigned long exitCode) noexcept
{
    if (waitSucceeded)
        return { true, exitCodeKnown ? (int) exitCode : SetupExitCode::installFailure };

    return { exitCodeKnown && exitCode != stillActive, SetupExitCode::installFailure };
}
