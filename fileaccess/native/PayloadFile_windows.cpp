#include "PayloadFile.h"

#include <windows.h>

juce::int64 NativeFile::readAt (Handle handle, juce::uint64 offset, void* buffer, size_t size, juce::String& error)
{
    // An offset in the OVERLAPPED reads there on a synchronous handle, whatever position
    // another thread's read left behind.
    OVERLAPPED at {};
    at.Offset = (DWORD) (offset & 0xffffffffu);
    at.OffsetHigh = (DWORD) (offset >> 32);
    DWORD got = 0;

    if (ReadFile (reinterpret_cast<HANDLE> (handle), buffer, (DWORD) juce::jmin (size, (size_t) 1 << 30), &got, &at))
        return got;

    const auto code = GetLastError();

    // Reading at or past the end is a short read, as pread has it.
    if (code == ERROR_HANDLE_EOF)
        return 0;

    wchar_t* text = nullptr;
    auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    error = (length != 0 ? juce::String (text, (size_t) length).trim() : juce::String ("Windows error"))
            + " (ReadFile, error " + juce::String ((juce::int64) code) + ")";
    LocalFree (text);
    return -1;
}
