#pragma once

#include "InstallerDatabase.h"

class StringPool;

/** The widths of a table's columns, from the column catalogue (_Columns: table, number,
    name, type), and where each wanted column is among them. Fails when a wanted column is
    missing, or has the other kind, or when a column's integers are wider than four bytes.
*/
juce::Result tableColumns (const juce::MemoryBlock& catalogue, const StringPool& pool, const juce::String& tableName,
                           const std::vector<InstallerDatabase::Column>& wanted, std::vector<size_t>& widths,
                           std::vector<size_t>& where);
