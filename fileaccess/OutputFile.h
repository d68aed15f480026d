#pragma once

#include "FileAccess.h"

/** An output written beside its final name and renamed over it only when complete. Until
    then, or after any failure, the destructor removes what was written.
*/
class OutputFile  : public juce::OutputStream
{
public:
    ~OutputFile() override;

    /** Creates the temporary file beside target; `description` names target in messages.
        It vanishes with the process until commit().
    */
    juce::Result create (const juce::File& target, const juce::String& description);

    const juce::File& temporaryFile() const noexcept        { return temporary; }

    /** The first failure, as a whole message ("cannot write out.exe: ..."). */
    juce::Result status() const                             { return failure; }

    /** Writes out what is buffered and syncs it to the disk. */
    juce::Result finishWriting();

    /** Opens what has been written for reading. */
    juce::Result readBack (InputFile& input, const juce::String& inputDescription);

    /** Finishes writing, then renames the temporary file over the target through the
        handle that wrote it, and closes it.
    */
    juce::Result commit();

    /** A failure message about the target. */
    juce::Result fail (const juce::String& reason);

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override                      { return (juce::int64) position; }
    bool write (const void* data, size_t size) override;

private:
    bool writeBuffer();

    NativeFile::Handle handle = NativeFile::invalidHandle;
    juce::File target, temporary;
    juce::String description;
    std::vector<char> buffer;
    juce::uint64 position = 0;
    bool committed = false;
    juce::Result failure = juce::Result::ok();
};
