/*
 * Reads a table stored column by column: layOut derives the row count from the stream's size and
 * the widths, and cell skips every earlier column across all rows.
 */
#include "StoredTable.h"
#include "BinaryReading.h"

namespace
{
    // Cells are two, three or four bytes wide, so neither read16 nor read32 fits them all.
    juce::uint32 readLE (const juce::uint8* p, size_t bytes) noexcept
    {
        juce::uint32 value = 0;

        // Reads from the last byte down, so bytes 0x34, 0x12, 0x01 give 0x011234.
        for (size_t i = bytes; i-- > 0;)
            value = (value << 8) | p[i];

        return value;
    }
}

juce::Result StoredTable::layOut (const juce::MemoryBlock& stream)
{
    size_t rowSize = 0;

    for (auto w : widths)
        rowSize += w;

    bytes = static_cast<const juce::uint8*> (stream.getData());
    rows = rowSize == 0 ? 0 : stream.getSize() / rowSize;

    if (rowSize == 0 || stream.getSize() % rowSize != 0)
        return BinaryReading::damaged ("a table's size is not a whole number of rows");

    return juce::Result::ok();
}

juce::uint32 StoredTable::cell (size_t row, size_t column) const noexcept
{
    size_t columnStart = 0;

    // With widths {2, 4} and 3 rows, column 1 starts at byte 6, and its row 2 at 6 + 8 = 14.
    for (size_t c = 0; c < column; ++c)
        columnStart += rows * widths[c];

    return readLE (bytes + columnStart + row * widths[column], widths[column]);
}
