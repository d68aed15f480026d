/*
 * Works out a table's column layout from the column catalogue. The catalogue is read as four
 * columns: table name (a string reference), column number (two bytes), column name (a string
 * reference) and type (two bytes). Rows whose table matches tableName are decoded through the
 * string pool and sorted by column number, so that widths comes out in stored order. Each wanted
 * column then gets its index among those rows in where. widths is appended to, never cleared.
 */
#include "TableColumns.h"
#include "BinaryReading.h"
#include "StoredTable.h"
#include "StringPool.h"

#include <algorithm>
#include <tuple>

using BinaryReading::damaged;

juce::Result tableColumns (const juce::MemoryBlock& catalogue, const StringPool& pool, const juce::String& tableName,
                           const std::vector<InstallerDatabase::Column>& wanted, std::vector<size_t>& widths,
                           std::vector<size_t>& where)
{
    // The low byte of a type is the integer width in bytes.
    constexpr juce::uint32 stringType = 0x0800, validType = 0x0100, nullableType = 0x1000;
    const auto ref = pool.referenceSize;
    // These are the catalogue's own cell widths, in the order layOut and cell expect.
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
        // Such a column has the text bit set but holds a stream's name, so it never matches a
        // wanted text column and takes two bytes.
        const bool binary = (type & ~nullableType) == (stringType | validType);   // a stream's name, stored in two bytes

        for (size_t w = 0; w < wanted.size(); ++w)
            if (name == wanted[w].name && ! binary && text == wanted[w].text)
                where[w] = i;

        if ((type & 0xff) > 4 && ! text)
            return damaged ("its " + tableName + " table has a column of " + juce::String (type & 0xff) + "-byte integers");

        // For example, type 0x1104 is a four-byte integer and gets 4, type 0x1501 gets 2, and a
        // text column gets the pool's reference size of 2 or 3.
        widths.push_back (binary ? 2 : text ? ref : ((type & 0xff) <= 2 ? 2 : 4));
    }

    for (size_t w = 0; w < wanted.size(); ++w)
        if (where[w] == found.size())
            return damaged ("its " + tableName + " table has no " + (wanted[w].text ? "text" : "integer")
                            + " column " + wanted[w].name);

    return juce::Result::ok();
}
