#pragma once

#include "InstallerDatabase.h"
#include "IndexedExtraction.h"
#include "PackageFacts.h"

#include <array>

/** What list says of one package of a payload: what deployment tools' detection rules need. */
struct PackageReport
{
    juce::int64 size = 0;
    juce::String sha256;                            // empty when the payload does not check out
    juce::Result tables = juce::Result::ok();       // whether its Property table could be read
    PackageProperties properties;
    PackageFacts facts;                             // platform, languages, schema, cabinets, signature
};

/** Decompresses the payload once, checking it to its end as inspectPayload does, hashing
    both packages on the way and keeping each in a scratch file while its Property table and
    its facts are read; nothing is left of those files when jorpack ends, however it ends. Fails only when
    they cannot be written or read back; whether the payload checks out is in summary.
*/
juce::Result reportPackages (const PayloadSource& payload, const std::function<bool (double)>& keepGoing,
                             PayloadSummary& summary, std::array<PackageReport, 2>& packages);
