#pragma once

#include "PackageFacts.h"

/** The Summary Information property set: the Template, Page Count and Word Count of its
    first section. Every offset and length is checked against the stream's size.
*/
juce::Result readSummaryInformation (const void* data, size_t size, PackageFacts& facts);
