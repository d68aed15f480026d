#pragma once

/** The launcher's decisions, apart from the Windows calls that feed them, so that they can
    be checked on any platform.
*/

#include "PackageExtraction.h"

#include <string>

/** Exit codes that deployment tools understand, for the runs where no installer exit code
    can be passed on.
*/
namespace SetupExitCode
{
    constexpr int installFailure = 1603;   // ERROR_INSTALL_FAILURE: no package, or no installer started
    constexpr int userExit       = 1602;   // ERROR_INSTALL_USEREXIT: cancelled before the installer ran
    constexpr int alreadyRunning = 1618;   // ERROR_INSTALL_ALREADY_RUNNING: another setup holds the lock
    constexpr int packageInvalid = 1620;   // ERROR_INSTALL_PACKAGE_INVALID: the payload is missing, cut short or damaged
    constexpr int tempUnwritable = 1632;   // ERROR_INSTALL_TEMP_UNWRITABLE: the workspace or package could not be written
}

/** What the launcher exits with when the extraction gave no package: deployment reports tell
    a damaged download from a full disk by it.
*/
int exitCodeForExtraction (ExtractionFailure failure) noexcept;

/** The Windows bitness from the probe of GetSystemWow64DirectoryW: a 32-bit Windows either
    lacks the function or answers ERROR_CALL_NOT_IMPLEMENTED; any other failure still means
    the WOW64 layer is there.
*/
bool windowsIs64Bit (bool probeFound, bool probeSucceeded, unsigned long lastError) noexcept;

/** What the setup engine does on a timer tick. */
enum class EngineStep
{
    keepWaiting,    // the extraction thread is still running
    runInstaller,   // the package is complete and nobody asked to quit
    giveUp          // nothing to install: quit
};

/** Only a stopped extraction that left exactly 100 behind has produced a complete package.
    A quit that is already on its way (Cancel) wins, even when the package has just become
    complete.
*/
EngineStep decideOnTick (bool extractionRunning, int installerProgressValue, bool quitRequested) noexcept;

/** What became of the installer process, as far as the launcher knows. */
struct InstallerRun
{
    /** False while the installer may still be running: its package must then stay. */
    bool ended = true;

    /** What the launcher exits with. */
    int exitCode = SetupExitCode::installFailure;
};

/** Reads the outcome of waiting for the installer. Only a wait that saw the process end
    passes on its exit code: a failed wait says nothing about the installer, and the
    STILL_ACTIVE that the process then reports is no exit code. Whether the process has
    ended after all is what the exit-code query shows.
*/
InstallerRun interpretInstallerWait (bool waitSucceeded, bool exitCodeKnown, unsigned long exitCode) noexcept;

//==============================================================================
/** Who may reach the setup workspace and the package in it. */
enum class WorkspaceAccess
{
    /** This user, SYSTEM and Administrators: the launcher runs with the user's own rights. */
    userSystemAndAdministrators,

    /** SYSTEM and Administrators only, at high integrity: the launcher runs elevated, so the
        package is read by an elevated installer, and the user's unelevated programs (which
        the same user's SID would let in) must not be able to touch it.
    */
    systemAndAdministratorsOnly
};

/** An elevated token, or LocalSystem's, keeps the user out of the workspace. */
WorkspaceAccess chooseWorkspaceAccess (bool tokenElevated, bool localSystem) noexcept;

/** The workspace's security descriptor in SDDL: a protected DACL (nothing inherited from
    the temporary directory, which the user controls) that passes full access on to
    everything inside, for the principals that the access names.
*/
std::wstring workspaceSecurityDescriptor (WorkspaceAccess access, const std::wstring& userSid);
