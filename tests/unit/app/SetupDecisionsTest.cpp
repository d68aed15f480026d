/*
 * Checks the setup engine's pure decision functions on given probe results: bitness, tick
 * decisions, installer waits, workspace access and extraction exit codes. It also checks which
 * package a machine gets, together with the log line that describes the choice, and how a taken
 * workspace name is retried with fresh random numbers. Each test feeds fixed inputs and compares
 * the returned decision.
 */
#include "SetupDecisions.h"

#include <gtest/gtest.h>

#include <vector>

TEST (SetupDecisions, BitnessFromTheWow64Probe)
{
    // windowsIs64Bit takes whether the function is present, whether the call worked, and the error
    // it left. The error matters only after a failed call, and only the not-implemented error
    // means 32-bit.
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

    EXPECT_EQ (decideOnTick (false, 100, false), EngineStep::runInstaller);

    // Once the thread has stopped, any value other than exactly 100 gives up.
    for (int value : { -1, 0, 99, 101 })
        EXPECT_EQ (decideOnTick (false, value, false), EngineStep::giveUp) << value;
}

TEST (SetupDecisions, CancelWinsOverAJustCompletedPackage)
{
    // Cancelling gives up even when the package has just reached 100.
    EXPECT_EQ (decideOnTick (false, 100, true), EngineStep::giveUp);
}

TEST (SetupDecisions, OnlyAWaitThatSawTheInstallerEndPassesOnItsCode)
{
    // Both flags set: the installer was seen to end and its code was read, so 3010 is passed on as
    // it is.
    auto run = interpretInstallerWait (true, true, 3010);
    EXPECT_TRUE (run.ended);
    EXPECT_EQ (run.exitCode, 3010);

    // Exit codes are DWORDs; msiexec's own stay below 2^31, but a crash code must not turn
    // into a success.
    EXPECT_NE (interpretInstallerWait (true, true, 0xC0000005).exitCode, 0);

    // The end was seen but no code was read, so installFailure stands in.
    run = interpretInstallerWait (true, false, 0);
    EXPECT_TRUE (run.ended);
    EXPECT_EQ (run.exitCode, SetupExitCode::installFailure);
}

TEST (SetupDecisions, AFailedWaitIsNoExitCodeAndKeepsThePackageWhileTheInstallerRuns)
{
    // The wait failed, but the code read is STILL_ACTIVE, so the installer counts as still
    // running.
    auto running = interpretInstallerWait (false, true, 259);   // STILL_ACTIVE
    EXPECT_FALSE (running.ended);
    EXPECT_EQ (running.exitCode, SetupExitCode::installFailure);

    EXPECT_FALSE (interpretInstallerWait (false, false, 0).ended);   // nobody knows

    // The wait failed and a code other than STILL_ACTIVE was read, so the installer counts as
    // ended, yet only installFailure is reported.
    auto ended = interpretInstallerWait (false, true, 0);
    EXPECT_TRUE (ended.ended);
    EXPECT_EQ (ended.exitCode, SetupExitCode::installFailure);
}

TEST (SetupDecisions, AnElevatedRunKeepsTheUserOutOfTheWorkspace)
{
    const std::wstring user = L"S-1-5-21-1-2-3-1001";

    for (auto [elevated, system] : { std::pair { true, false }, { false, true }, { true, true } })
    {
        // Any elevated or SYSTEM run leaves the user's SID out and carries the high mandatory
        // label with no-write-up.
        auto sddl = workspaceSecurityDescriptor (chooseWorkspaceAccess (elevated, system), user);
        EXPECT_EQ (sddl.find (user), std::wstring::npos);
        EXPECT_NE (sddl.find (L"(ML;OICI;NW;;;HI)"), std::wstring::npos);
    }

    // A plain run gets a protected DACL with full access for SYSTEM, the Administrators and the
    // user.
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

TEST (SetupDecisions, ThePackageFollowsTheMachineAndWhatRunsOnIt)
{
    // Empty optionals are probes that returned no value.
    const std::optional<unsigned short> unnamed;
    const std::optional<bool> unreported;

    // Each case gives the three probe results, the expected package choice and the exact line
    // describePackageChoice must produce.
    struct Case { std::optional<unsigned short> machine; std::optional<bool> x64Emulation; bool wow64Directory; bool x64; const char* line; };

    // x86 gets the x86 package and x64 the x64 one, while ARM64 gets x64 only when emulation is
    // reported available. With no named machine the WOW64 directory decides, and an unnamed number
    // is printed in hex and, without the directory, gets x86.
    const Case cases[] = {
        { MachineType::x86,   unreported, false, false, "native machine x86; package Jor5_x86.msi" },
        { MachineType::x64,   unreported, true,  true,  "native machine x64; package Jor5_x64.msi" },
        // The WOW64 directory is there on ARM64 whether or not x64 code can run.
        { MachineType::arm64, true,       true,  true,  "native machine ARM64, x64 emulation available; package Jor5_x64.msi" },
        { MachineType::arm64, false,      true,  false, "native machine ARM64, x64 emulation not available; package Jor5_x86.msi" },
        { MachineType::arm64, unreported, true,  false, "native machine ARM64, x64 emulation not reported; package Jor5_x86.msi" },
        // Before Windows 10 1709 the WOW64 directory decides, as it always did.
        { unnamed,            unreported, true,  true,  "native machine not reported, WOW64 directory found; package Jor5_x64.msi" },
        { unnamed,            unreported, false, false, "native machine not reported, no WOW64 directory; package Jor5_x86.msi" },
        { (unsigned short) 0x01c4, unreported, false, false, "native machine 0x01c4, no WOW64 directory; package Jor5_x86.msi" },
    };

    for (const auto& c : cases)
    {
        const MachineProbes probes { c.machine, c.x64Emulation, c.wow64Directory };
        // Both the choice and its description are checked per case, and c.line names the failing
        // case.
        EXPECT_EQ (choose64BitPackage (probes), c.x64) << c.line;
        EXPECT_EQ (describePackageChoice (probes), juce::String (c.line));
    }
}

TEST (SetupDecisions, ATakenWorkspaceNameIsRetriedWithAFreshNonzeroNumberAFewTimesOnly)
{
    // outcomes lists the answer for each try in order, and tries is how many attempts must be
    // made.
    struct Case { std::vector<NameAttempt> outcomes; NameAttempt result; size_t tries; };

    const auto taken = NameAttempt::nameTaken;
    // Creation ends the retries at once, and so does a failure other than a taken name. Only taken
    // names are retried, up to maxWorkspaceNames tries, and then nameTaken is returned.
    const Case cases[] = {
        { { NameAttempt::created }, NameAttempt::created, 1 },
        { { taken, taken, NameAttempt::created }, NameAttempt::created, 3 },
        { { taken, NameAttempt::failed }, NameAttempt::failed, 2 },                 // another name would fare no better
        { std::vector<NameAttempt> (100, taken), taken, (size_t) maxWorkspaceNames },
    };

    for (const auto& c : cases)
    {
        // Random values that would fold into 0, which GetTempFileNameW takes as "reserve a
        // name yourself" and answers with a placeholder file, or into more than 16 bits.
        const unsigned randoms[] = { 0, 0xffff, 0xffff * 3, 0xffffffff, 0x10000 };
        size_t next = 0;
        std::vector<unsigned> numbers;

        // The number source cycles through randoms, so every awkward value is drawn whatever the
        // number of tries. The attempt records each number it gets and answers with the outcome
        // for that try.
        auto result = createUnderFreshName ([&] { return randoms[next++ % std::size (randoms)]; }, [&] (unsigned number)
        {
            numbers.push_back (number);
            return c.outcomes[numbers.size() - 1];
        });

        EXPECT_EQ (result, c.result);
        EXPECT_EQ (numbers.size(), c.tries);

        // Every number tried, including those drawn from 0, 0xffffffff and 0x10000, must lie
        // within 1 to 0xffff.
        for (auto number : numbers)
            EXPECT_TRUE (number >= 1 && number <= 0xffff) << number;
    }
}
