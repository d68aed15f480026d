#include "PackageReport.h"
#include "FileAccess.h"
#include "Sha256.h"

namespace
{
    constexpr size_t writeBufferSize = 1 << 18;

    /** One package on its way out of the payload: hashed, and into a scratch file that the
        system removes however jorpack ends, so that a list that is killed leaves no copies
        of packages behind in the temporary directory.
    */
    struct PackageCopy
    {
        ~PackageCopy()
        {
            if (handle != NativeFile::invalidHandle)
                NativeFile::close (handle);
        }

        juce::Result create (const juce::File& directory)
        {
            status = NativeFile::createScratch (directory, handle);
            buffer.reserve (writeBufferSize);
            return status;
        }

        bool add (const char* data, int size)
        {
            hash.add (data, (size_t) size);

            if (buffer.size() + (size_t) size > writeBufferSize && ! writeBuffer())
                return false;

            buffer.insert (buffer.end(), data, data + size);
            return true;
        }

        bool writeBuffer()
        {
            if (status.wasOk() && ! buffer.empty())
                status = NativeFile::writeAll (handle, buffer.data(), buffer.size());

            buffer.clear();
            return status.wasOk();
        }

        NativeFile::Handle handle = NativeFile::invalidHandle;
        std::vector<char> buffer;
        Sha256 hash;
        juce::Result status = juce::Result::ok();
    };
}

juce::Result reportPackages (const PayloadSource& payload, const std::function<bool (double)>& keepGoing,
                             PayloadSummary& summary, std::array<PackageReport, 2>& packages)
{
    const auto directory = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto copyName = "a temporary copy of a package in " + directory.getFullPathName();
    std::array<PackageCopy, 2> copies;

    for (auto& copy : copies)
        if (auto created = copy.create (directory); created.failed())
            return juce::Result::fail ("cannot create " + copyName + ": " + created.getErrorMessage());

    summary = inspectPayload (payload, keepGoing, [&copies] (bool is64Bit, const char* data, int size)
    {
        return copies[is64Bit ? 1 : 0].add (data, size);
    });

    for (auto& copy : copies)
        if (! copy.writeBuffer())
            return juce::Result::fail ("cannot write " + copyName + ": " + copy.status.getErrorMessage());

    for (int i = 0; i < 2; ++i)
    {
        auto& report = packages[(size_t) i];
        report.size = summary.header.sizeOf (i == 1);

        if (! summary.checksumMatches)
            continue;

        report.sha256 = copies[(size_t) i].hash.finish();

        // Read back through the handle it was written with: the copy has no name to open.
        InputFile package;

        if (auto opened = package.openHandle (copies[(size_t) i].handle, copyName); opened.failed())
            return opened;

        report.tables = readPackageProperties (package, report.properties);

        if (package.status().wasOk() && package.setPosition (0))
            readPackageFacts (package, report.facts);

        // A copy that cannot be read back says nothing about the package.
        if (package.status().failed())
            return package.status();
    }

    return juce::Result::ok();
}
