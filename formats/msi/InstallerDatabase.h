#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CompoundFile;

/** What a Windows Installer package's Property table says about its product: what a
    launcher's version information and deployment tools' detection rules are made of.
    A value the table does not have is empty.
*/
struct PackageProperties
{
    juce::String productName, productVersion, manufacturer, productCode, upgradeCode;
};

/** Rows of a table of two text columns, in the order the package stores them. */
using PropertyRows = std::vector<std::pair<juce::String, juce::String>>;

/** Reads a package's Property table from a source that can seek and knows its length.
    Only the container's directory and the four streams the table needs are read: the
    string pool, its strings, the column catalogue and the table itself. On failure the
    message completes a sentence that begins with the package's name ("is not a Windows
    Installer package (...)", "is damaged: ...").
*/
juce::Result readPropertyTable (juce::InputStream& package, PropertyRows& rows);

/** The product's name, version, manufacturer and codes, read as readPropertyTable does. */
juce::Result readPackageProperties (juce::InputStream& package, PackageProperties& properties);

/** The same, from a package's bytes in memory. */
juce::Result readPackageProperties (const void* data, size_t size, PackageProperties& properties);

namespace InstallerDatabase
{
    /** The name a table's stream has in the package's container: the table's name packed
        two characters to a UTF-16 unit where its characters allow, after a marker unit.
    */
    std::u16string streamName (const juce::String& table);

    /** A column that visitTable hands on: text, or an integer of two or four bytes. */
    struct Column
    {
        const char* name;
        bool text;
    };

    /** Hands visit the cells of those columns of each row of a table, in the order the
        package stores them: text decoded, integers in decimal (an empty cell: empty text, or
        "0"). A table the package does not have has no rows; one that lacks a column fails.
        The work is bounded by the sizes of the streams that are read.
    */
    juce::Result visitTable (CompoundFile& file, const juce::String& table, const std::vector<Column>& columns,
                             const std::function<juce::Result (const juce::StringArray&)>& visit);
}
