#pragma once

#include <memory>

struct WorkspaceSecurityDescriptorDeleter
{
    void operator() (void* descriptor) const noexcept;
};

/** A security descriptor, as Windows made it (freed with LocalFree). */
using WorkspaceSecurityDescriptor = std::unique_ptr<void, WorkspaceSecurityDescriptorDeleter>;

/** What the setup workspace is created with, for the token that this process runs with
    (see chooseWorkspaceAccess), logging in one line whom it lets in. Null, with the failing
    call logged, when the token cannot be read.
*/
WorkspaceSecurityDescriptor createWorkspaceSecurityDescriptor();
