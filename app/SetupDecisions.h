#pragma once

/** The launcher's decisions, apart from the Windows calls that feed them, so that they can
    be checked on any platform.
*/

#include "PackageExtraction.h"

#include <functional>
#include <optional>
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

//==============================================================================
/** The IMAGE_FILE_MACHINE_* values that the package choice tells apart. */
namespace MachineType
{
    constexpr unsigned short x86   = 0x014c;
    constexpr unsigned short x64   = 0x8664;
    constexpr unsigned short arm64 = 0xaa64;
}

/** What the launcher found out about the Windows it runs on. */
struct MachineProbes
{
    /** The machine's own architecture, from IsWow64Process2; empty where Windows cannot say
        (before Windows 10 1709 the function is missing).
    */
    std::optional<unsigned short> nativeMachine;

    /** Whether x64 code runs in user mode, from GetMachineTypeAttributes: asked on ARM64
        only, and empty where the function is missing (Windows 10) or failed.
    */
    std::optional<bool> x64Emulation;

    /** What windowsIs64Bit made of the WOW64 directory: the answer where the machine is not
        named, or named as something the launcher has no rule for.
    */
    bool wow64Directory = false;
};

/** Whether the x64 package is the one to install. An x86 process finds a WOW64 directory on
    ARM64 as well, where x64 code runs only when Windows 11 emulates it; on Windows 10 on
    ARM64 the x64 package would fail, and only the x86 package installs.
*/
bool choose64BitPackage (const MachineProbes& probes) noexcept;

/** The debug line that says what the choice was made from: the native machine, on ARM64
    whether x64 code runs there, and the package.
*/
juce::String describePackageChoice (const MachineProbes& probes);

//==============================================================================
/** How one try at creating the workspace under one name went. */
enum class NameAttempt
{
    created,
    nameTaken,      // something stands there already: try another name
    failed          // anything else: another name would fare no better
};

/** How many names the launcher tries before it gives up on a temporary directory. */
constexpr int maxWorkspaceNames = 32;

/** Tries names made from fresh unique numbers until one can be created, at most
    maxWorkspaceNames of them. Each number is nextRandom() folded into 1 to 0xFFFF: with
    a nonzero number GetTempFileNameW only forms the name and reserves nothing, so nothing
    stands in the temporary directory before the workspace itself. Returns the last
    attempt's outcome.
*/
NameAttempt createUnderFreshName (const std::function<unsigned()>& nextRandom,
                                  const std::function<NameAttempt (unsigned uniqueNumber)>& attempt);

//==============================================================================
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
