#pragma once

#include "FileAccess.h"
#include "InstallerResource.h"

#include <mutex>

namespace NativeFile
{
    /** Reads up to size bytes at offset without moving any position that others share, so
        that several threads can read one handle at once; -1 on failure, with the reason in
        error.
    */
    juce::int64 readAt (Handle handle, juce::uint64 offset, void* buffer, size_t size, juce::String& error);
}

/** The file that list and extract read, read by position as the payload's readers ask for
    its bytes, so that memory does not follow its size: a launcher of gigabytes is never
    held whole, and is not mapped either, as a file cut short under a mapping would kill us
    with SIGBUS.

    It has a handle of its own, opened after the caller's InputFile and refused unless it is
    the same file. Reads that come up short, or fail, are kept as the first failure; whether
    the file changed meanwhile is for the InputFile to say once every read has been made.
*/
class PayloadFile  : public PayloadReader
{
public:
    ~PayloadFile() override;

    /** Opens file, which must be the one that input has open. */
    juce::Result open (const juce::File& file, const InputFile& input);

    juce::uint64 size() const noexcept                   { return info.size; }

    /** Reads length bytes at a file offset, all of them or fails, saying why. */
    juce::Result read (juce::uint64 offset, void* destination, size_t length) const;

    /** The payload: length bytes from offset, read through this file. */
    PayloadBytes payload (juce::uint64 offset, size_t length);

    bool readAt (std::uint64_t offset, void* destination, size_t length) const override;

    /** The first failed read, as a whole message ("cannot read input a.exe: ..."). */
    juce::Result status() const;

private:
    juce::Result fail (const juce::String& reason) const;

    NativeFile::Handle handle = NativeFile::invalidHandle;
    NativeFile::Info info;
    juce::String description;
    juce::uint64 payloadOffset = 0;

    mutable std::mutex failureLock;
    mutable juce::Result failure = juce::Result::ok();
};
