#include "WindowText.h"

namespace
{
    /** String `id` of the block, empty when it is empty or not all there. */
    juce::String stringFromBlock (const juce::uint8* block, size_t size, int id)
    {
        size_t at = 0;

        for (int i = 0;; ++i)
        {
            if (size - at < 2)
                return {};

            const size_t length = juce::ByteOrder::littleEndianShort (block + at);
            at += 2;

            if (length > (size - at) / 2)
                return {};

            if (i == id)
            {
                std::vector<juce::CharPointer_UTF16::CharType> units (length + 1, 0);

                for (size_t u = 0; u < length; ++u)
                    units[u] = (juce::CharPointer_UTF16::CharType) juce::ByteOrder::littleEndianShort (block + at + 2 * u);

                return juce::String (juce::CharPointer_UTF16 (units.data()));
            }

            at += 2 * length;
        }
    }
}

WindowText WindowText::fromStringBlock (const void* block, size_t size)
{
    WindowText text;

    if (block == nullptr)
        return text;

    auto bytes = static_cast<const juce::uint8*> (block);

    for (auto [id, field] : { std::pair { 1, &text.title }, std::pair { 2, &text.message } })
    {
        auto given = stringFromBlock (bytes, size, id);

        if (given.isNotEmpty())
            *field = given;
    }

    return text;
}
