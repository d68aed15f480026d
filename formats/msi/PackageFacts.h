#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What decides whether a package can install on its own from a launcher's fresh folder,
    and what list tells deployment tools about it: its Summary Information, where its files
    are, and whether it is signed.
*/
struct PackageFacts
{
    /** Whether the Summary Information could be read; the fields below it are empty if not. */
    juce::Result summary = juce::Result::fail ("it has no Summary Information");
    juce::String platform;                  // the Template's platform: "Intel", "x64", "Arm64", ...
    juce::StringArray languages;            // the Template's language ids, such as "1033"
    std::optional<int> schema;              // Page Count: the installer version it needs, times 100
    std::optional<int> wordCount;           // bit 1: compressed by default; bit 2: administrative image

    /** Whether the Media and File tables could be read; the counts below are 0 if not. */
    juce::Result tables = juce::Result::ok();
    juce::StringArray embeddedCabinets, externalCabinets;   // as the Media table names them ("#" dropped)
    int uncompressedFiles = 0;              // files that would have to lie beside the package
    juce::String firstUncompressedFile;

    bool signature = false;                 // a \005DigitalSignature stream
};

/** Reads a package's facts from a source that can seek and knows its length. Fails, with a
    message that completes a sentence beginning with the package's name, only when it is no
    compound file; what cannot be read inside one is in facts.summary and facts.tables.
*/
juce::Result readPackageFacts (juce::InputStream& package, PackageFacts& facts);
