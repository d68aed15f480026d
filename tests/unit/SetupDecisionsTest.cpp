#include "SetupDecisions.h"

#include <gtest/gtest.h>

TEST (SetupDecisions, BitnessFromTheWow64Probe)
{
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

    for (int value : { -1, 0, 99, 101 })
        EXPECT_EQ (decideOnTick (false, value, false), EngineStep::giveUp) << value;
}

TEST (SetupDecisions, CancelWinsOverAJustCompletedPackage)
{
    EXPECT_EQ (decideOnTick (false, 100, true), EngineStep::giveUp);
}
