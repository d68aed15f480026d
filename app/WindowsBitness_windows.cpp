/*
 * Gathers the facts that choose64BitPackage needs from kernel32 functions looked up at run time,
 * logs describePackageChoice and returns the choice. The emulation query runs only on ARM64, while
 * the WOW64 probe always runs, so a Windows that lacks the newer functions, or where they fail, is
 * still decided by the directory.
 */
#include "WindowsBitness.h"
#include "DebugOutput.h"
#include "SetupDecisions.h"

#include <windows.h>

namespace
{
    // All three are looked up at run time in kernel32, which is loaded already: older
    // Windows lack them, and a static import would keep the launcher from starting there.
    template <typename Function>
    Function lookUp (HMODULE kernel, const char* name)
    {
        // A null module and a missing export both give a null pointer, which each probe reads as
        // an unanswered question; the cast through void* converts GetProcAddress's generic
        // function pointer.
        return kernel == nullptr ? nullptr
                                 : reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (kernel, name)));
    }

    bool hasWow64Directory (HMODULE kernel)
    {
        using GetSystemWow64DirectoryFn = UINT (WINAPI*) (LPWSTR, UINT);
        auto probe = lookUp<GetSystemWow64DirectoryFn> (kernel, "GetSystemWow64DirectoryW");

        if (probe == nullptr)
            return windowsIs64Bit (false, false, 0);

        wchar_t directory[MAX_PATH];
        auto succeeded = probe (directory, MAX_PATH) != 0;
        // GetLastError is read only after a failure; a success passes 0, which windowsIs64Bit does
        // not look at then.
        return windowsIs64Bit (true, succeeded, succeeded ? 0 : GetLastError());
    }

    std::optional<unsigned short> nativeMachine (HMODULE kernel)
    {
        using IsWow64Process2Fn = BOOL (WINAPI*) (HANDLE, USHORT*, USHORT*);
        auto probe = lookUp<IsWow64Process2Fn> (kernel, "IsWow64Process2");
        USHORT process = 0, native = 0;

        if (probe == nullptr)
            return {};

        if (! probe (GetCurrentProcess(), &process, &native))
        {
            outputDebugPrintf (L"IsWow64Process2 returned 0 and GetLastError() is %d", GetLastError());
            return {};
        }

        return native;
    }

    std::optional<bool> runsX64UserCode (HMODULE kernel)
    {
        using GetMachineTypeAttributesFn = HRESULT (WINAPI*) (USHORT, int*);
        constexpr int userEnabled = 1;   // MACHINE_ATTRIBUTES::UserEnabled
        auto probe = lookUp<GetMachineTypeAttributesFn> (kernel, "GetMachineTypeAttributes");
        int attributes = 0;

        if (probe == nullptr)
            return {};

        if (auto result = probe (MachineType::x64, &attributes); FAILED (result))
        {
            outputDebugPrintf (L"GetMachineTypeAttributes returned 0x%s",
                               juce::String::toHexString ((juce::uint32) result));
            return {};
        }

        // A successful call without the UserEnabled bit gives false; a failed call gives an empty
        // answer, and choose64BitPackage treats both the same way.
        return (attributes & userEnabled) != 0;
    }
}

bool is64BitWindows()
{
    // GetModuleHandleA takes no reference, so there is nothing to free afterwards.
    auto kernel = GetModuleHandleA ("kernel32.dll");

    MachineProbes probes;
    probes.nativeMachine = nativeMachine (kernel);

    if (probes.nativeMachine == MachineType::arm64)
        probes.x64Emulation = runsX64UserCode (kernel);

    probes.wow64Directory = hasWow64Directory (kernel);

    juce::Logger::outputDebugString (describePackageChoice (probes));
    return choose64BitPackage (probes);
}
