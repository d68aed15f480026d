/*
 * Reads with pread, which takes its own offset and leaves the descriptor's shared position alone,
 * so threads can read one handle concurrently. It retries a read that a signal interrupted.
 */
#include "PayloadFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

juce::int64 NativeFile::readAt (Handle handle, juce::uint64 offset, void* buffer, size_t size, juce::String& error)
{
    for (;;)
    {
        auto n = ::pread ((int) handle, buffer, size, (off_t) offset);

        if (n >= 0 || errno != EINTR)
        {
            if (n < 0)
                error = juce::String::fromUTF8 (std::strerror (errno));

            return (juce::int64) n;
        }
    }
}
