#include "InstallerDatabase.h"
#include "BinaryReading.h"
#include "CodePageText.h"
#include "CompoundFile.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace
{
    using BinaryReading::damaged;

    juce::uint32 readLE (const juce::uint8* p, size_t bytes) noexcept
    {
        juce::uint32 value = 0;

        for (size_t i = bytes; i-- > 0;)
            value = (value << 8) | p[i];

        return value;
    }

    int packedIndex (juce::juce_wchar c) noexcept
    {
        if (c >= '0' && c <= '9')  return (int) (c - '0');
        if (c >= 'A' && c <= 'Z')  return (int) (c - 'A') + 10;
        if (c >= 'a' && c <= 'z')  return (int) (c - 'a') + 36;
        if (c == '.')              return 62;
        if (c == '_')              return 63;
        return -1;
    }

    //==============================================================================
    /** The strings every text cell of the database refers to by number: a pool of lengths,
        and the strings' bytes one after another in the database's code page.
    */
    class StringPool
    {
    public:
        juce::Result load (const juce::MemoryBlock& pool, juce::MemoryBlock stringBytes)
        {
            data = std::move (stringBytes);
            auto p = static_cast<const juce::uint8*> (pool.getData());
            const size_t entries = pool.getSize() >= 4 ? pool.getSize() / 4 - 1 : 0;

            if (pool.getSize() >= 4)
            {
                // The top bit says that cells refer to strings with three bytes, not two.
                codePage = readLE (p, 4) & 0x7fffffffu;
                referenceSize = (readLE (p, 4) & 0x80000000u) != 0 ? 3 : 2;
            }

            // Every string would come out as nothing, which passes for a package without them.
            if (auto converts = checkCodePage (codePage); converts.failed())
                return juce::Result::fail ("uses code page " + juce::String (codePage) + ", which cannot be converted here ("
                                           + converts.getErrorMessage() + ")");

            // Four bytes a string, counted before anything is allocated: a pool of empty
            // entries costs no more than its own size again.
            if (data.getSize() > 0xffffffffu)
                return damaged ("its strings take more than 4 GiB");

            starts.clear();
            starts.reserve (entries + 2);
            starts.assign (2, 0);               // string 0 is the empty (null) one
            juce::uint64 offset = 0;

            for (size_t i = 0; i < entries;)
            {
                auto entry = p + 4 + 4 * i;
                juce::uint64 length = readLE (entry, 2);

                // A string of 64 KiB or more has a zero length and, in the next entry, its
                // length's low and high words. Each entry pair still makes one string.
                if (length == 0 && readLE (entry + 2, 2) != 0)
                {
                    if (i + 1 >= entries)
                        return damaged ("its string pool ends inside an entry");

                    length = readLE (entry + 4, 4);
                    ++i;
                }

                if (offset + length > data.getSize())
                    return damaged ("its string pool runs past its strings");

                offset += length;
                starts.push_back ((juce::uint32) offset);
                ++i;
            }

            return juce::Result::ok();
        }

        /** A failure when there is no string of that number. */
        juce::Result check (juce::uint32 id) const
        {
            if ((size_t) id + 1 >= starts.size())
                return damaged ("a table refers to string " + juce::String (id) + " of "
                                + juce::String ((juce::uint64) starts.size() - 2));

            return juce::Result::ok();
        }

        /** The string a cell refers to, or a failure when there is none of that number. */
        juce::Result get (juce::uint32 id, juce::String& text) const
        {
            if (auto r = check (id); r.failed())
                return r;

            const auto offset = starts[id], length = starts[id + 1] - starts[id];
            auto bytes = static_cast<const char*> (data.getData()) + offset;

            // A short string costs less to decode again than to keep: millions of distinct
            // names would otherwise each keep a text and a map node.
            if (length < keptLength)
            {
                text = decodeCodePage (bytes, length, codePage);
                return juce::Result::ok();
            }

            // Every cell of a hostile package can name the same huge string: it is decoded
            // once, and all of them share that one text, so neither the time nor the memory
            // grows with the number of cells. What is kept is no more than the strings' bytes.
            auto cached = decoded.find (id);

            if (cached == decoded.end())
                cached = decoded.emplace (id, decodeCodePage (bytes, length, codePage)).first;

            text = cached->second;
            return juce::Result::ok();
        }

        size_t referenceSize = 2;

    private:
        static constexpr juce::uint32 keptLength = 256;

        std::vector<juce::uint32> starts;       // where each string starts, and the last one ends
        mutable std::unordered_map<juce::uint32, juce::String> decoded;
        juce::MemoryBlock data;
        juce::uint32 codePage = 0;
    };

    //==============================================================================
    /** A table as its stream stores it: column after column, each cell of a column the same
        width (two or four bytes for integers, the pool's reference size for text).
    */
    struct StoredTable
    {
        const juce::uint8* bytes = nullptr;
        size_t rows = 0;
        std::vector<size_t> widths;

        juce::Result layOut (const juce::MemoryBlock& stream)
        {
            size_t rowSize = 0;

            for (auto w : widths)
                rowSize += w;

            bytes = static_cast<const juce::uint8*> (stream.getData());
            rows = rowSize == 0 ? 0 : stream.getSize() / rowSize;

            if (rowSize == 0 || stream.getSize() % rowSize != 0)
                return damaged ("a table's size is not a whole number of rows");

            return juce::Result::ok();
        }

        juce::uint32 cell (size_t row, size_t column) const noexcept
        {
            size_t columnStart = 0;

            for (size_t c = 0; c < column; ++c)
                columnStart += rows * widths[c];

            return readLE (bytes + columnStart + row * widths[column], widths[column]);
        }
    };

    juce::Result readTableStream (CompoundFile& file, const juce::String& table, juce::MemoryBlock& contents, bool& found)
    {
        auto entry = file.findStream (InstallerDatabase::streamName (table));
        found = entry >= 0;
        return found ? file.readStream (entry, contents) : juce::Result::ok();
    }

    /** The widths of a table's columns, from the column catalogue (_Columns: table, number,
        name, type), and where each wanted column is among them.
    */
    juce::Result tableColumns (const juce::MemoryBlock& catalogue, const StringPool& pool, const juce::String& tableName,
                               const std::vector<InstallerDatabase::Column>& wanted, std::vector<size_t>& widths,
                               std::vector<size_t>& where)
    {
        constexpr juce::uint32 stringType = 0x0800, validType = 0x0100, nullableType = 0x1000;
        const auto ref = pool.referenceSize;
        StoredTable columns { nullptr, 0, { ref, 2, ref, 2 } };

        if (auto r = columns.layOut (catalogue); r.failed())
            return r;

        std::vector<std::tuple<juce::uint32, juce::String, juce::uint32>> found;   // number, name, type

        for (size_t row = 0; row < columns.rows; ++row)
        {
            juce::String table, name;

            if (auto r = pool.get (columns.cell (row, 0), table); r.failed())
                return r;

            if (table != tableName)
                continue;

            if (auto r = pool.get (columns.cell (row, 2), name); r.failed())
                return r;

            // Integers are stored with their top bit flipped, so that they sort as unsigned.
            found.emplace_back (columns.cell (row, 1) ^ 0x8000u, name, columns.cell (row, 3) ^ 0x8000u);
        }

        std::sort (found.begin(), found.end(), [] (auto& a, auto& b) { return std::get<0> (a) < std::get<0> (b); });
        where.assign (wanted.size(), found.size());

        for (size_t i = 0; i < found.size(); ++i)
        {
            auto [number, name, type] = found[i];
            const bool text = (type & stringType) != 0;
            const bool binary = (type & ~nullableType) == (stringType | validType);   // a stream's name, stored in two bytes

            for (size_t w = 0; w < wanted.size(); ++w)
                if (name == wanted[w].name && ! binary && text == wanted[w].text)
                    where[w] = i;

            if ((type & 0xff) > 4 && ! text)
                return damaged ("its " + tableName + " table has a column of " + juce::String (type & 0xff) + "-byte integers");

            widths.push_back (binary ? 2 : text ? ref : ((type & 0xff) <= 2 ? 2 : 4));
        }

        for (size_t w = 0; w < wanted.size(); ++w)
            if (where[w] == found.size())
                return damaged ("its " + tableName + " table has no " + (wanted[w].text ? "text" : "integer")
                                + " column " + wanted[w].name);

        return juce::Result::ok();
    }
}

//==============================================================================
std::u16string InstallerDatabase::streamName (const juce::String& table)
{
    std::u16string name (1, (char16_t) 0x4840);

    for (auto p = table.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto first = packedIndex (c);

        if (first < 0)
        {
            name += (char16_t) c;
            continue;
        }

        const auto second = packedIndex (*p);

        if (second < 0)
        {
            name += (char16_t) (0x4800 + first);
        }
        else
        {
            name += (char16_t) (0x3800 + first + (second << 6));
            ++p;
        }
    }

    return name;
}

namespace
{
    /** The cells of a row's wanted columns: a text cell as its string's number, an integer
        with its stored bias removed (an empty one reads as 0).
    */
    using RowCells = std::vector<juce::uint32>;
    using RowVisitor = std::function<juce::Result (const StringPool&, const RowCells&)>;

    /** Reads the string pool and the column catalogue, then hands each row of the table to
        visit; found says whether the package has the table at all.
    */
    juce::Result visitRows (CompoundFile& file, const juce::String& tableName, const std::vector<InstallerDatabase::Column>& wanted,
                            bool& found, const RowVisitor& visit)
    {
        juce::MemoryBlock poolBytes, stringBytes, catalogue, stream;

        if (auto r = readTableStream (file, "_StringPool", poolBytes, found); r.failed() || ! found)
            return r.failed() ? r : juce::Result::fail ("is not a Windows Installer package (it has no string pool)");

        if (auto r = readTableStream (file, "_StringData", stringBytes, found); r.failed())
            return r;

        StringPool pool;
        std::vector<size_t> widths, where;

        if (auto r = pool.load (poolBytes, std::move (stringBytes)); r.failed())
            return r;

        if (auto r = readTableStream (file, "_Columns", catalogue, found); r.failed() || ! found)
            return r.failed() ? r : damaged ("it has no column catalogue");

        if (auto r = readTableStream (file, tableName, stream, found); r.failed() || ! found)
            return r;

        if (auto r = tableColumns (catalogue, pool, tableName, wanted, widths, where); r.failed())
            return r;

        StoredTable table { nullptr, 0, widths };
        RowCells cells (wanted.size());

        if (auto r = table.layOut (stream); r.failed())
            return r;

        for (size_t row = 0; row < table.rows; ++row)
        {
            for (size_t w = 0; w < wanted.size(); ++w)
            {
                const auto value = table.cell (row, where[w]);
                const auto bias = widths[where[w]] == 4 ? 0x80000000u : 0x8000u;
                cells[w] = wanted[w].text || value == 0 ? value : value ^ bias;
            }

            if (auto r = visit (pool, cells); r.failed())
                return r;
        }

        return juce::Result::ok();
    }

    /** Reads the tables as far as the Property table, and hands each of its rows to visit as
        the numbers of its name's and its value's strings, for visit to decode what it needs.
    */
    juce::Result visitProperties (juce::InputStream& package,
                                  const std::function<juce::Result (const StringPool&, juce::uint32, juce::uint32)>& visit)
    {
        CompoundFile file;
        bool found = false;

        if (auto r = file.open (package); r.failed())
            return r;

        auto visited = visitRows (file, "Property", { { "Property", true }, { "Value", true } }, found,
                                  [&visit] (const StringPool& pool, const RowCells& cells) { return visit (pool, cells[0], cells[1]); });

        return visited.failed() || found ? visited : damaged ("it has no Property table");
    }
}

juce::Result InstallerDatabase::visitTable (CompoundFile& file, const juce::String& table, const std::vector<Column>& columns,
                                            const std::function<juce::Result (const juce::StringArray&)>& visit)
{
    bool found = false;
    juce::StringArray cells;

    return visitRows (file, table, columns, found, [&] (const StringPool& pool, const RowCells& ids)
    {
        cells.clearQuick();

        for (size_t c = 0; c < ids.size(); ++c)
        {
            juce::String text;

            if (! columns[c].text)
                text = juce::String (ids[c]);
            else if (auto r = pool.get (ids[c], text); r.failed())
                return r;

            cells.add (text);
        }

        return visit (cells);
    });
}

juce::Result readPropertyTable (juce::InputStream& package, PropertyRows& rows)
{
    rows.clear();

    return visitProperties (package, [&rows] (const StringPool& pool, juce::uint32 nameId, juce::uint32 valueId)
    {
        juce::String name, value;

        if (auto r = pool.get (nameId, name); r.failed())
            return r;

        if (auto r = pool.get (valueId, value); r.failed())
            return r;

        rows.emplace_back (name, value);
        return juce::Result::ok();
    });
}

juce::Result readPackageProperties (juce::InputStream& package, PackageProperties& properties)
{
    properties = {};

    const std::pair<const char*, juce::String*> wanted[] = {
        { "ProductName", &properties.productName },   { "ProductVersion", &properties.productVersion },
        { "Manufacturer", &properties.manufacturer }, { "ProductCode", &properties.productCode },
        { "UpgradeCode", &properties.upgradeCode }
    };

    // Only the five wanted values are decoded; every other row is only checked, so that a
    // damaged one fails the reading just as readPropertyTable's would.
    return visitProperties (package, [&wanted] (const StringPool& pool, juce::uint32 nameId, juce::uint32 valueId)
    {
        juce::String name;

        if (auto r = pool.get (nameId, name); r.failed())
            return r;

        if (auto r = pool.check (valueId); r.failed())
            return r;

        for (auto& [wantedName, field] : wanted)
            if (name == wantedName)
                return field->isEmpty() ? pool.get (valueId, *field) : juce::Result::ok();

        return juce::Result::ok();
    });
}

juce::Result readPackageProperties (const void* data, size_t size, PackageProperties& properties)
{
    juce::MemoryInputStream in (data, size, false);
    return readPackageProperties (in, properties);
}
