/*
 * Reads tables of a Windows Installer package stored in a compound file. A table's stream is found
 * under the packed name from streamName; visitRows loads the string pool, the column catalogue and
 * the table's stream, and hands on each row's wanted cells as numbers. visitTable turns those
 * numbers into text for any table, while readPropertyTable and readPackageProperties open the file
 * themselves and decode the Property table's name and value strings.
 */
#include "InstallerDatabase.h"
#include "BinaryReading.h"
#include "CompoundFile.h"
#include "StoredTable.h"
#include "StringPool.h"
#include "TableColumns.h"

#include <functional>

namespace
{
    using BinaryReading::damaged;

    // Places a character in the 64-character alphabet that streamName packs: 0 to 9, A to Z as 10
    // to 35, a to z as 36 to 61, then '.' and '_'; any other gives -1.
    int packedIndex (juce::juce_wchar c) noexcept
    {
        if (c >= '0' && c <= '9')  return (int) (c - '0');
        if (c >= 'A' && c <= 'Z')  return (int) (c - 'A') + 10;
        if (c >= 'a' && c <= 'z')  return (int) (c - 'a') + 36;
        if (c == '.')              return 62;
        if (c == '_')              return 63;
        return -1;
    }

    // A missing stream is no failure: found turns false and contents is left as it was.
    juce::Result readTableStream (CompoundFile& file, const juce::String& table, juce::MemoryBlock& contents, bool& found)
    {
        auto entry = file.findStream (InstallerDatabase::streamName (table));
        found = entry >= 0;
        return found ? file.readStream (entry, contents) : juce::Result::ok();
    }
}

//==============================================================================
std::u16string InstallerDatabase::streamName (const juce::String& table)
{
    // Example: "Media" becomes the marker, then "Me" as 0x3800 + 22 + (40 << 6) = 0x4216, "di" as
    // 0x4327, and the lone "a" as 0x4800 + 36 = 0x4824.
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

        // At the end of the text *p is the terminating 0, which packedIndex refuses, so a last
        // character stands alone.
        const auto second = packedIndex (*p);

        if (second < 0)
        {
            name += (char16_t) (0x4800 + first);
        }
        else
        {
            // A pair gives at most 0x3800 + 63 + (63 << 6) = 0x47ff, below the single characters
            // from 0x4800.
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

        // found is overwritten by each call, so after the last one it tells only whether the table
        // itself exists; a missing strings stream leaves stringBytes empty for the pool.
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

        // The table's stream is looked for before its columns, so a package without the table ends
        // here with no rows, even if the catalogue lacks those columns.
        if (auto r = readTableStream (file, tableName, stream, found); r.failed() || ! found)
            return r;

        // widths gets each column's byte width in stored order, where each wanted column's
        // position among them.
        if (auto r = tableColumns (catalogue, pool, tableName, wanted, widths, where); r.failed())
            return r;

        StoredTable table { nullptr, 0, widths };
        RowCells cells (wanted.size());

        if (auto r = table.layOut (stream); r.failed())
            return r;

        // rows comes from the stream's size: a 24-byte stream with widths {2, 4} holds 4 rows.
        for (size_t row = 0; row < table.rows; ++row)
        {
            for (size_t w = 0; w < wanted.size(); ++w)
            {
                const auto value = table.cell (row, where[w]);
                const auto bias = widths[where[w]] == 4 ? 0x80000000u : 0x8000u;
                // Integers are stored with their top bit flipped and 0 meaning empty: 0x8005 in a
                // two-byte column reads as 5, while 0 stays 0. Text cells keep their string's
                // number.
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

        // visitRows reports a missing table only through found; here the Property table becomes
        // required.
        return visited.failed() || found ? visited : damaged ("it has no Property table");
    }
}

juce::Result InstallerDatabase::visitTable (CompoundFile& file, const juce::String& table, const std::vector<Column>& columns,
                                            const std::function<juce::Result (const juce::StringArray&)>& visit)
{
    bool found = false;
    juce::StringArray cells;

    // cells is cleared for each row rather than rebuilt, so its storage is reused.
    return visitRows (file, table, columns, found, [&] (const StringPool& pool, const RowCells& ids)
    {
        cells.clearQuick();

        for (size_t c = 0; c < ids.size(); ++c)
        {
            juce::String text;

            // Integers become decimal text, so an empty one reads as "0".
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
    // On failure rows keeps those read before the failing one.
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
    // The stream refers to data without copying it, so data must stay valid for this call.
    juce::MemoryInputStream in (data, size, false);
    return readPackageProperties (in, properties);
}
