/*
 * Builds and reads a Windows version-information resource, which is a tree of blocks.
 * buildVersionResource writes the root with the fixed numbers, then a string table of name and
 * value pairs and a translation. It does this through BlockWriter, which patches each block's
 * length when the block ends, so blocks must end in the reverse order of their beginning.
 * readVersionResource reads the root with Block::read, takes the fixed numbers, then uses
 * forEachChild to choose one string table and read its strings. parseVersionNumbers, together with
 * VersionInfo's get and set, works on the parsed form.
 */
#include "VersionResource.h"
#include "BinaryReading.h"
#include "Utf16.h"

#include <algorithm>
#include <optional>

namespace
{
    constexpr juce::uint32 fixedSignature = 0xfeef04bd, fixedStructVersion = 0x00010000;
    constexpr size_t fixedSize = 52;
    constexpr auto stringTableKey = "040904B0";
    constexpr juce::uint16 usEnglish = 0x0409, unicode = 1200;

    // Rounds up to a multiple of 4: align4 (5) is 8, and align4 (8) stays 8.
    size_t align4 (size_t offset) noexcept     { return (offset + 3) & ~(size_t) 3; }

    using BinaryReading::read16;
    using BinaryReading::read32;

    /** Writes the nested blocks of version information: each a length, a value length, a
        type (1 for text), a key, then its value and its children, each on a 32-bit boundary.
        A block's length ends with its last child, without the padding after it.
    */
    class BlockWriter
    {
    public:
        // Returns where the block starts, which must be passed to end once the value and children
        // are written. The length field is written as 0 here and filled in by end.
        size_t begin (const juce::String& key, size_t valueLength, bool text)
        {
            align();
            const auto start = (size_t) out.getPosition();
            out.writeShort (0);
            out.writeShort ((short) valueLength);
            out.writeShort (text ? 1 : 0);
            // The key is written together with its terminating NUL.
            Utf16::write (out, Utf16::encode (key) + u'\0');
            align();
            // Records a value length that the 16-bit field cannot hold; the cast above truncates
            // it, and buildVersionResource fails at the end.
            tooLong = tooLong || valueLength > 0xffff;
            return start;
        }

        // The block ends at the current position, so the padding that the next begin adds is not
        // counted in this block's length.
        void end (size_t start)
        {
            const auto finish = out.getPosition();
            tooLong = tooLong || (size_t) finish - start > 0xffff;
            // Writes the length over the placeholder at start, then returns to the end so that
            // later writes follow the block.
            out.setPosition ((juce::int64) start);
            out.writeShort ((short) (finish - (juce::int64) start));
            out.setPosition (finish);
        }

        juce::MemoryOutputStream out;
        // Set once any length overflows, and checked only after the whole tree has been written.
        bool tooLong = false;

    private:
        void align()
        {
            while (out.getPosition() % 4 != 0)
                out.writeByte (0);
        }
    };

    /** A block as read: where it ends, where its value and its children start, all checked to
        lie within its parent.
    */
    struct Block
    {
        size_t end = 0, value = 0, children = 0;
        juce::uint16 valueLength = 0, type = 0;
        juce::String key;

        // Fills end, key, value and children for the block at offset, which must end by limit.
        // Returns false when the length is under the six header bytes, runs past limit, or the key
        // has no terminating NUL inside the block.
        bool read (const juce::uint8* base, size_t offset, size_t limit)
        {
            // The length is read only when the six header bytes fit; otherwise it is 0, which the
            // next check rejects.
            const size_t length = offset + 6 <= limit ? read16 (base + offset) : 0;

            if (length < 6 || length > limit - offset)
                return false;

            end = offset + length;
            valueLength = read16 (base + offset + 2);
            type = read16 (base + offset + 4);
            auto keyEnd = offset + 6;

            // Scans 16-bit units for the key's terminator without leaving the block.
            while (keyEnd + 2 <= end && read16 (base + keyEnd) != 0)
                keyEnd += 2;

            if (keyEnd + 2 > end)
                return false;

            key = Utf16::decode (base + offset + 6, (keyEnd - offset - 6) / 2);
            value = juce::jmin (align4 (keyEnd + 2), end);
            // A text value counts UTF-16 units, so it takes twice valueLength bytes, while a
            // binary value counts bytes. For example, a 5-unit text value at 40 ends at 50, so
            // children start at 52. Both offsets are clamped to end, so damaged lengths stay
            // inside the block.
            children = juce::jmin (align4 (value + (type == 1 ? 2u : 1u) * valueLength), end);
            return true;
        }
    };

    /** Calls visit for each child of the parent; stops at zero padding, fails at anything else
        that is not a block.
    */
    template <typename Visitor>
    bool forEachChild (const juce::uint8* base, const Block& parent, Visitor&& visit)
    {
        // Stops when fewer than six bytes remain for another header.
        for (size_t at = parent.children; at + 6 <= parent.end;)
        {
            Block child;

            // A zero length here is taken as trailing padding, not as a damaged block.
            if (read16 (base + at) == 0)
                return true;

            if (! child.read (base, at, parent.end))
                return false;

            visit (child);
            // Each sibling starts on a 32-bit boundary after the previous child's end.
            at = align4 (child.end);
        }

        return true;
    }
}

//==============================================================================
juce::Result parseVersionNumbers (const juce::String& text, VersionNumbers& numbers)
{
    // Any part left empty, or any text other than digits, is rejected by isNumber below.
    auto parts = juce::StringArray::fromTokens (text.trim(), ".", "");
    // Zeroed first, so the numbers that the text omits stay 0: "2.5" gives 2.5.0.0.
    numbers = {};

    auto isNumber = [] (const juce::String& s)
    {
        // The five-digit limit keeps getIntValue from overflowing before the 65535 test. "65536"
        // passes the length test but fails the value test.
        return s.isNotEmpty() && s.length() <= 5 && s.containsOnly ("0123456789") && s.getIntValue() <= 0xffff;
    };

    if (parts.isEmpty() || parts.size() > 4 || ! std::all_of (parts.begin(), parts.end(), isNumber))
        return juce::Result::fail ("version \"" + text + "\" is not one to four numbers of 0 to 65535 separated by dots");

    for (int i = 0; i < parts.size(); ++i)
        numbers[(size_t) i] = (juce::uint16) parts[i].getIntValue();

    return juce::Result::ok();
}

juce::String VersionInfo::get (const juce::String& name) const
{
    // Linear search; the first entry with the name wins.
    for (auto& [key, value] : strings)
        if (key == name)
            return value;

    return {};
}

void VersionInfo::set (const juce::String& name, const juce::String& value)
{
    for (auto& [key, existing] : strings)
        if (key == name)
        {
            existing = value;
            return;
        }

    // New names go to the end, so the order in which names were first set is the order written.
    strings.emplace_back (name, value);
}

juce::Result buildVersionResource (const VersionInfo& info, juce::MemoryBlock& resource)
{
    BlockWriter w;
    auto& out = w.out;
    // Packs two numbers into one 32-bit field, with the first in the high half: 1.2 gives
    // 0x00010002.
    auto packed = [] (const VersionNumbers& v, size_t i) { return (int) (((juce::uint32) v[i] << 16) | v[i + 1]); };

    // The root's value is the fixed part: the thirteen 32-bit fields written next, 52 bytes in
    // all.
    const auto root = w.begin ("VS_VERSION_INFO", fixedSize, false);

    for (auto field : { (int) fixedSignature, (int) fixedStructVersion,
                        packed (info.fileVersion, 0), packed (info.fileVersion, 2), packed (info.productVersion, 0), packed (info.productVersion, 2),
                        (int) info.fileFlagsMask, (int) info.fileFlags, (int) info.fileOS, (int) info.fileType, (int) info.fileSubtype, 0, 0 })
        out.writeInt (field);

    // Blocks that only hold children have a value length of 0.
    const auto fileInfo = w.begin ("StringFileInfo", 0, true);
    const auto table = w.begin (stringTableKey, 0, true);

    for (auto& [name, value] : info.strings)
    {
        // The value length counts the terminating NUL, matching the units written.
        const auto units = Utf16::encode (value) + u'\0';
        const auto string = w.begin (name, units.size(), true);
        Utf16::write (out, units);
        w.end (string);
    }

    w.end (table);
    w.end (fileInfo);

    const auto varInfo = w.begin ("VarFileInfo", 0, true);
    // A binary value of 4 bytes: the language and code page written below.
    const auto translation = w.begin ("Translation", 4, false);
    out.writeShort ((short) usEnglish);
    out.writeShort ((short) unicode);
    w.end (translation);
    w.end (varInfo);
    // Ending the blocks innermost first gives each one a length that covers all its children.
    w.end (root);

    // Checked only here, so a truncated length never reaches the caller's resource.
    if (w.tooLong)
        return juce::Result::fail ("the version information would not fit in 64 KiB");

    resource = out.getMemoryBlock();
    return juce::Result::ok();
}

juce::Result readVersionResource (const void* data, size_t size, VersionInfo& info)
{
    auto base = static_cast<const juce::uint8*> (data);
    // Cleared first, so strings accumulate only from this resource, even when the read fails
    // partway.
    info = {};
    Block root;

    if (! root.read (base, 0, size) || root.key != "VS_VERSION_INFO")
        return juce::Result::fail ("is not version information");

    // A root with no value has no fixed part, and its numbers keep their defaults.
    if (root.valueLength != 0)
    {
        if (root.valueLength < fixedSize || root.value + fixedSize > root.end || read32 (base + root.value) != fixedSignature)
            return juce::Result::fail ("is damaged: its fixed version numbers are missing");

        // Field i is the i-th 32-bit word of the fixed part: 2 and 3 hold the file version, and 4
        // and 5 the product version.
        auto field = [&] (size_t i) { return read32 (base + root.value + 4 * i); };
        info.fileVersion = { (juce::uint16) (field (2) >> 16), (juce::uint16) field (2), (juce::uint16) (field (3) >> 16), (juce::uint16) field (3) };
        info.productVersion = { (juce::uint16) (field (4) >> 16), (juce::uint16) field (4), (juce::uint16) (field (5) >> 16), (juce::uint16) field (5) };
        info.fileFlagsMask = field (6);
        info.fileFlags = field (7);
        info.fileOS = field (8);
        info.fileType = field (9);
        info.fileSubtype = field (10);
    }

    // The table whose strings are read is the first one met. It is replaced only once, by the
    // first table whose key matches 040904B0 in any case, so later tables are ignored.
    std::optional<Block> chosen;

    bool ok = true;

    // Each nested result is folded into ok, so a damaged inner table fails the read even though
    // the outer walk goes on.
    ok = forEachChild (base, root, [&] (const Block& fileInfo)
    {
        if (fileInfo.key == "StringFileInfo")
            ok = forEachChild (base, fileInfo, [&] (const Block& table)
            {
                if (! chosen || (table.key.equalsIgnoreCase (stringTableKey) && ! chosen->key.equalsIgnoreCase (stringTableKey)))
                    chosen = table;
            }) && ok;
    }) && ok;

    if (ok && chosen)
    {
        ok = forEachChild (base, *chosen, [&] (const Block& string)
        {
            // valueLength counts units, but a damaged one is clamped to the units that fit before
            // the block's end.
            const auto available = (string.end - string.value) / 2;
            const auto units = string.valueLength == 0 ? 0 : juce::jmin ((size_t) string.valueLength, available);
            info.strings.emplace_back (string.key, Utf16::decode (base + string.value, units));
        });
    }

    // The strings read before a damaged block stay in info even when this fails.
    return ok ? juce::Result::ok() : juce::Result::fail ("is damaged: a block does not fit in its parent");
}
