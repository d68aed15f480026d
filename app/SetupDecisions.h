#pragma once

/** The launcher's decisions, apart from the Windows calls that feed them, so that they can
    be checked on any platform.
*/

/** Exit codes that deployment tools understand, for the runs where no installer exit code
    can be passed on.
*/
namespace SetupExitCode
{
    constexpr int installFailure = 1603;   // ERROR_INSTALL_FAILURE: no package, or no installer started
    constexpr int userExit       = 1602;   // ERROR_INSTALL_USEREXIT: cancelled before the installer ran
    constexpr int alreadyRunning = 1618;   // ERROR_INSTALL_ALREADY_RUNNING: another setup holds the lock
}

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
