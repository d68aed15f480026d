/*
 * Turns probe results and outcomes into plain decisions: which package to install, the line that
 * explains that choice, fresh workspace names, exit codes, the action on each timer tick, and who
 * may reach the workspace. The functions take only values and callbacks, so the Windows files
 * gather the facts and pass them in; describePackageChoice ends with the file name of the package
 * that choose64BitPackage picks from the same probes.
 */
#include "SetupDecisions.h"
#include "PayloadFormat.h"

namespace
{
    constexpr unsigned long errorCallNotImplemented = 120;
    constexpr unsigned long stillActive = 259;
}

bool windowsIs64Bit (bool probeFound, bool probeSucceeded, unsigned long lastError) noexcept
{
    if (! probeFound)
        return false;

    // Once the function exists, only ERROR_CALL_NOT_IMPLEMENTED counts as 32-bit: a success, or a
    // failure with any other code, counts as 64-bit.
    return probeSucceeded || lastError != errorCallNotImplemented;
}

bool choose64BitPackage (const MachineProbes& probes) noexcept
{
    // An unreported machine becomes 0, which no case names, so it falls through to the WOW64
    // answer just like an unknown machine.
    switch (probes.nativeMachine.value_or (0))
    {
        case MachineType::x86:      return false;
        case MachineType::x64:      return true;
        // ARM64 gets the x64 package only on a confirmed yes; an emulation answer that was never
        // reported picks the x86 package.
        case MachineType::arm64:    return probes.x64Emulation.value_or (false);
        default:                    return probes.wow64Directory;
    }
}

juce::String describePackageChoice (const MachineProbes& probes)
{
    juce::String line ("native machine ");
    const auto machine = probes.nativeMachine.value_or (0);

    switch (machine)
    {
        case MachineType::x86:      line << "x86"; break;
        case MachineType::x64:      line << "x64"; break;
        case MachineType::arm64:    line << "ARM64"; break;
        // has_value tells an unreported machine from one that reported 0, which value_or merged; a
        // reported value prints as four hex digits, so 0x12 becomes 0x0012.
        default:                    line << (probes.nativeMachine.has_value() ? "0x" + juce::String::toHexString (machine).paddedLeft ('0', 4)
                                                                              : juce::String ("not reported"));
    }

    // The tail names only the probe that decided: emulation on ARM64, nothing for x86 or x64, the
    // WOW64 directory otherwise.
    if (machine == MachineType::arm64)
        line << (! probes.x64Emulation.has_value() ? ", x64 emulation not reported"
                                                   : *probes.x64Emulation ? ", x64 emulation available"
                                                                          : ", x64 emulation not available");
    else if (machine != MachineType::x86 && machine != MachineType::x64)
        line << (probes.wow64Directory ? ", WOW64 directory found" : ", no WOW64 directory");

    return line + "; package " + PayloadFormat::packageFileName (choose64BitPackage (probes));
}

NameAttempt createUnderFreshName (const std::function<unsigned()>& nextRandom,
                                  const std::function<NameAttempt (unsigned)>& attempt)
{
    auto outcome = NameAttempt::failed;

    for (int i = 0; i < maxWorkspaceNames; ++i)
    {
        // The fold keeps the number in 1 to 0xFFFF and never 0: 0xFFFF gives 1, and 70000 gives 1
        // + 4465 = 4466.
        outcome = attempt (1 + nextRandom() % 0xffff);

        // Created and failed both end the loop at once; only nameTaken tries again, so after 32
        // taken names the result is nameTaken.
        if (outcome != NameAttempt::nameTaken)
            break;
    }

    return outcome;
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

    // Exactly 100 counts: a stopped extraction at 99 gives up, and so does 100 once a quit has
    // been requested.
    if (installerProgressValue == 100 && ! quitRequested)
        return EngineStep::runInstaller;

    return EngineStep::giveUp;
}

InstallerRun interpretInstallerWait (bool waitSucceeded, bool exitCodeKnown, unsigned long exitCode) noexcept
{
    if (waitSucceeded)
        return { true, exitCodeKnown ? (int) exitCode : SetupExitCode::installFailure };

    // A failed wait never passes the code on; ended follows the query, so a known 259 keeps the
    // package, while a known 0 means the process has ended and the launcher still exits with 1603.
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

    // The elevated case leaves the user's SID out of the DACL and adds a SACL that labels the
    // workspace high integrity.
    if (access == WorkspaceAccess::systemAndAdministratorsOnly)
        return systemAndAdministrators + L"S:(ML;OICI;NW;;;HI)";

    return systemAndAdministrators + L"(A;OICI;FA;;;" + userSid + L")";
}
