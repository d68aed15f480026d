/*
 * Finds string-table block 1, language neutral, among the running program's own resources and
 * decodes it into WindowText. A failure at either step keeps the defaults.
 */
#include "WindowText.h"
#include "DebugOutput.h"
#include "InstallerResource.h"

#include <windows.h>

WindowText WindowText::fromResources()
{
    // Block 1 holds string ids 0 to 15. A null module is the launcher's own image.
    auto resource = FindResourceExW (nullptr, MAKEINTRESOURCEW (6), MAKEINTRESOURCEW (1),
                                     MAKELANGID (LANG_NEUTRAL, SUBLANG_NEUTRAL));

    if (resource == nullptr)
    {
        outputDebugPrintf (L"FindResourceEx (string block 1) returned NULL and GetLastError() is %d\n", GetLastError());
        return {};
    }

    auto block = loadOwnResource (resource, L" (string block 1)");

    // A resource that cannot be loaded keeps the defaults.
    if (! block.has_value())
        return {};

    return fromStringBlock (block->data, block->size);
}
