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

int exitCodeForExtraction (ExtractionFailure failure) noexcept
{
    switch (failure)
    {
        case ExtractionFailure::payloadInvalid:     return SetupExitCode::packageInvalid;
        case ExtractionFailure::writeFailed:        return SetupExitCode::tempUnwritable;
        case ExtractionFailure::stopped:            return SetupExitCode::userExit;
        case ExtractionFailure::none:
        case ExtractionFailure::other:              break;
    }

    return SetupExitCode::installFailure;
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

WorkspaceAccess chooseWorkspaceAccess (bool tokenElevated, bool localSystem) noexcept
{
    return tokenElevated || localSystem ? WorkspaceAccess::systemAndAdministratorsOnly
                                        : WorkspaceAccess::userSystemAndAdministrators;
}

std::wstring workspaceSecurityDescriptor (WorkspaceAccess access, const std::wstring& userSid)
{
    const std::wstring systemAndAdministrators = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

    if (access == WorkspaceAccess::systemAndAdministratorsOnly)
        return systemAndAdministrators + L"S:(ML;OICI;NW;;;HI)";

    return systemAndAdministrators + L"(A;OICI;FA;;;" + userSid + L")";
}
