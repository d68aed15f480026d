#pragma once

#include <juce_core/juce_core.h>

/** This run's own directory in the temporary directory, and the package inside it, held
    open by the launcher from the moment each is created until it removes them.

    The temporary directory belongs to the user, whose other programs may rename, replace or
    plant anything there while the launcher works. So the directory is created and opened in
    one step and held without delete sharing: nobody can rename, remove or replace it (and,
    on Windows, none of its parents either while it is held). The package is created inside
    that very directory, relative to its handle, and pinned against renaming and deletion
    while the extraction writes it, then locked against writing as well until the installer
    is done with it. Both are deleted through the directory's handle, never through a path
    looked up again, so no rename or junction can steer the deletion elsewhere.

    Who may reach them depends on how the launcher runs (see chooseWorkspaceAccess); one
    debug line says which.
*/
class PinnedWorkspace
{
public:
    /** What went wrong, for the exit code. */
    enum class Failure
    {
        none,
        unwritable,     // the temporary directory would not take the directory or the file
        other           // the launcher could not find out who it runs as, and the like
    };

    PinnedWorkspace() = default;

    /** Lets go of anything still held, deleting nothing. */
    ~PinnedWorkspace();

    /** Makes a fresh directory in temporaryDirectory, named as the system names temporary
        files (mif, hexadecimal digits, .TMP) from a random number, and holds it. Anything
        that stands at that name already is refused, not used, and another name is tried, up
        to maxWorkspaceNames. Every failure is logged.
    */
    Failure create (const juce::File& temporaryDirectory);

    /** Creates the empty package file inside the directory and pins it: the extraction may
        open it for writing, but nobody can rename, replace or delete it.
    */
    Failure createPackage (const juce::String& fileName);

    /** Takes the lock on the pinned, now complete package: from here on others may only
        read it. The pin is let go only once the lock holds. False, logged, when somebody
        else has the file open for writing.
    */
    bool lockPackage();

    /** Deletes the package and then the directory, through the directory's handle. */
    void remove();

    /** Lets go of both without deleting them, for when the installer may still read the
        package.
    */
    void release();

    juce::File getDirectory() const     { return directory; }

private:
    juce::File directory, package;
    void* directoryHandle = nullptr;
    void* packageHandle = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PinnedWorkspace)
};
