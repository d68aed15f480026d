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
