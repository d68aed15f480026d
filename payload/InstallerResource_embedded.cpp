#include "InstallerResource.h"
#include "DebugOutput.h"

// Native builds (the packer, the unit tests) hand the extraction a payload of their own;
// there is nothing embedded to find here.
std::optional<PayloadBytes> findInstallerPayload()
{
    outputDebugPrintf (L"WriteOSAppropriateInstaller: no embedded payload on this platform");
    return {};
}

std::optional<PayloadBytes> findInstallerIndex()
{
    return {};
}
