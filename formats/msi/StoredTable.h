#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A table as its stream stores it: column after column, each cell of a column the same
    width (two or four bytes for integers, the string pool's reference size for text).
    It points into the stream's bytes, which must outlive it.
*/
struct StoredTable
{
    const juce::uint8* bytes = nullptr;
    size_t rows = 0;
    std::vector<size_t> widths;

    /** Points at the stream and counts its rows; fails when it holds no whole number of them. */
    juce::Result layOut (const juce::MemoryBlock& stream);

    /** A cell's stored value, bias and all; row and column must be inside the table. */
    juce::uint32 cell (size_t row, size_t column) const noexcept;
};
