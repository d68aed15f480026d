/*
 * Checks the setup engine's pure decisions on given inputs, with no Windows calls: 64-bit
 * detection from the WOW64 directory probe, what each timer tick does after extraction, and how
 * the installer wait is read. It also checks the workspace's security descriptor and the exit code
 * for each kind of extraction failure.
 */
#include "SetupDecisions.h"

#include <gtest/gtest.h>

TEST (SetupDecisions, BitnessFromTheWow64Probe)
{
    // The arguments are whether the probe function exists, whether the call succeeded, and its
    // error code. Only a missing function or the not-implemented error mean 32-bit Windows.
    EXPECT_FALSE (windowsIs64Bit (false, false, 0));     // no GetSystemWow64DirectoryW at all
    EXPECT_FALSE (windowsIs64Bit (true, false, 120));    // ERROR_CALL_NOT_IMPLEMENTED: 32-bit Windows
    EXPECT_TRUE (windowsIs64Bit (true, false, 5));       // any other failure: the layer is there
    EXPECT_TRUE (windowsIs64Bit (true, true, 0));
}

TEST (SetupDecisions, RunsTheInstallerOnlyForACompletePackage)
{
    // A running thread is never judged, even when the value already reads 100.
    EXPECT_EQ (decideOnTick (true, 100, false), EngineStep::keepWaiting);
    EXPECT_EQ (decideOnTick (true, -1, false), EngineStep::keepWaiting);

    // A stopped thread runs the installer only for exactly 100; -1, 0, 99 and 101 below all give
    // up.
    EXPECT_EQ (decideOnTick (false, 100, false), EngineStep::runInstaller);

    for (int value : { -1, 0, 99, 101 })
        EXPECT_EQ (decideOnTick (false, value, false), EngineStep::giveUp) << value;
}

TEST (SetupDecisions, CancelWinsOverAJustCompletedPackage)
{
    // A set cancel flag turns even a finished value of 100 into giving up.
    EXPECT_EQ (decideOnTick (false, 100, true), EngineStep::giveUp);
}

TEST (SetupDecisions, OnlyAWaitThatSawTheInstallerEndPassesOnItsCode)
{
    // A wait that saw the end and read the code passes that code on unchanged, here 3010.
    auto run = interpretInstallerWait (true, true, 3010);
    EXPECT_TRUE (run.ended);
    EXPECT_EQ (run.exitCode, 3010);

    // Exit codes are DWORDs; msiexec's own stay below 2^31, but a crash code must not turn
    // into a success.
    EXPECT_NE (interpretInstallerWait (true, true, 0xC0000005).exitCode, 0);

    // A wait that saw the end but could not read the code reports installFailure.
    run = interpretInstallerWait (true, false, 0);
    EXPECT_TRUE (run.ended);
    EXPECT_EQ (run.exitCode, SetupExitCode::installFailure);
}

TEST (SetupDecisions, AFailedWaitIsNoExitCodeAndKeepsThePackageWhileTheInstallerRuns)
{
    // After a failed wait, the code that was read decides: STILL_ACTIVE means the installer still
    // runs, and any other code means it ended. In neither case is that code passed on.
    auto running = interpretInstallerWait (false, true, 259);   // STILL_ACTIVE
    EXPECT_FALSE (running.ended);
    EXPECT_EQ (running.exitCode, SetupExitCode::installFailure);

    EXPECT_FALSE (interpretInstallerWait (false, false, 0).ended);   // nobody knows

    auto ended = interpretInstallerWait (false, true, 0);
    EXPECT_TRUE (ended.ended);
    EXPECT_EQ (ended.exitCode, SetupExitCode::installFailure);
}

TEST (SetupDecisions, AnElevatedRunKeepsTheUserOutOfTheWorkspace)
{
    const std::wstring user = L"S-1-5-21-1-2-3-1001";

    for (auto [elevated, system] : { std::pair { true, false }, { false, true }, { true, true } })
    {
        // Whether the run is elevated, runs as SYSTEM, or both, the user's SID is left out and a
        // high mandatory label with no-write-up is added.
        auto sddl = workspaceSecurityDescriptor (chooseWorkspaceAccess (elevated, system), user);
        EXPECT_EQ (sddl.find (user), std::wstring::npos);
        EXPECT_NE (sddl.find (L"(ML;OICI;NW;;;HI)"), std::wstring::npos);
    }

    // Only a plain run gets a protected DACL granting full access to SYSTEM, the Administrators
    // and the user, with no label.
    EXPECT_EQ (workspaceSecurityDescriptor (chooseWorkspaceAccess (false, false), user),
               L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)");
}

TEST (SetupDecisions, ExitCodesTellWhatKeptThePackageFromBeingPrepared)
{
    EXPECT_EQ (exitCodeForExtraction (ExtractionFailure::payloadInvalid), 1620);
    EXPECT_EQ (exitCodeForExtraction (ExtractionFailure::writeFailed), 1632);
    EXPECT_EQ (exitCodeForExtraction (ExtractionFailure::stopped), 1602);
    EXPECT_EQ (exitCodeForExtraction (ExtractionFailure::other), 1603);
}
