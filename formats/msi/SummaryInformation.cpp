// The Summary Information stream of a package: a property set, as OLE property sets are laid out.

#include "SummaryInformation.h"
#include "BinaryReading.h"
#include "CodePageText.h"

namespace
{
    using BinaryReading::damaged;
    using BinaryReading::read16;
    using BinaryReading::read32;

    enum PropertyId : juce::uint32 { codePageId = 1, templateId = 7, pageCountId = 14, wordCountId = 15 };
    enum VariantType : juce::uint32 { shortType = 2, intType = 3, textType = 30 };

    // One property set section: four bytes of its size, four of its property count, then
    // eight-byte pairs of property id and value offset, with offsets counted from the section's
    // start.
    struct Section
    {
        const juce::uint8* bytes;
        size_t size;

        /** The type and the offset of a property's value inside the section, or false. */
        bool find (juce::uint32 id, juce::uint32& type, size_t& at) const
        {
            // The count is capped by how many pairs fit after the eight-byte header, so a huge
            // stored count cannot read past the section. The caller guarantees size >= 8, so size
            // - 8 cannot wrap.
            const size_t count = juce::jmin ((size_t) read32 (bytes + 4), (size - 8) / 8);

            for (size_t i = 0; i < count; ++i)
            {
                at = read32 (bytes + 8 + 8 * i + 4);

                // at <= size - 8 leaves room for the four-byte type and at least four bytes of
                // value, and at >= 8 keeps it off the header. When an id repeats, the first pair
                // wins.
                if (read32 (bytes + 8 + 8 * i) == id && at >= 8 && at <= size - 8)
                {
                    type = read32 (bytes + at);
                    at += 4;
                    return true;
                }
            }

            return false;
        }

        std::optional<int> number (juce::uint32 id) const
        {
            juce::uint32 type = 0;
            size_t at = 0;

            if (! find (id, type, at) || (type != shortType && type != intType))
                return {};

            // A two-byte value is sign-extended, so stored 0xfffe reads as -2.
            return type == shortType ? (int) (juce::int16) read16 (bytes + at) : (int) read32 (bytes + at);
        }

        std::optional<juce::String> text (juce::uint32 id, juce::uint32 codePage) const
        {
            juce::uint32 type = 0;
            size_t at = 0;

            if (! find (id, type, at) || type != textType)
                return {};

            auto length = (size_t) read32 (bytes + at);

            // find left at no higher than size - 4, so this subtraction cannot wrap. The text must
            // fit in the bytes after its four-byte count.
            if (length > size - at - 4)
                return {};

            auto start = reinterpret_cast<const char*> (bytes + at + 4);

            while (length > 0 && start[length - 1] == 0)   // the count includes the terminator
                --length;

            return decodeCodePage (start, length, codePage);
        }
    };
}

juce::Result readSummaryInformation (const void* data, size_t size, PackageFacts& facts)
{
    auto bytes = static_cast<const juce::uint8*> (data);

    // Needs 48 bytes so that the first section's offset at 44 can be read, the 0xfffe byte order
    // mark, and a section count of at least one.
    if (size < 48 || read16 (bytes) != 0xfffe || read32 (bytes + 24) < 1)
        return damaged ("its Summary Information has no property set header");

    const size_t offset = read32 (bytes + 44);

    // size >= 48 here, so size - 8 cannot wrap. The section's stated size must be at least its own
    // header and fit the rest of the stream.
    if (offset > size - 8 || read32 (bytes + offset) < 8 || read32 (bytes + offset) > size - offset)
        return damaged ("its Summary Information's section lies outside the stream");

    const Section section { bytes + offset, read32 (bytes + offset) };
    // The code page is usually stored as a short, so 65001 reads back as -535. Masking with 0xffff
    // restores 65001. A missing code page gives 0.
    const auto codePage = (juce::uint32) (section.number (codePageId).value_or (0) & 0xffff);
    const auto templateText = section.text (templateId, codePage);

    if (! templateText.has_value())
        return damaged ("its Summary Information has no Template");

    // A Template of "Intel;1033,1031" gives platform "Intel" and languages "1033" and "1031".
    // Without a ";", the whole text is the platform and there are no languages.
    facts.platform = templateText->upToFirstOccurrenceOf (";", false, false).trim();
    facts.languages.addTokens (templateText->fromFirstOccurrenceOf (";", false, false), ",", {});
    facts.languages.trim();
    facts.languages.removeEmptyStrings();
    // Each of these is left empty when its property is absent or is not a two- or four-byte
    // integer.
    facts.schema = section.number (pageCountId);
    facts.wordCount = section.number (wordCountId);
    return juce::Result::ok();
}
