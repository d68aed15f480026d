// Measures the extraction against a plain inflate of the same payload, in one process each,
// so that the shell script around it can read wall time and peak memory per run.
//
//   payload_bench packages DIR            writes x86.msi and x64.msi of the shipped size
//   payload_bench extract PAYLOAD x86|x64 OUT [THREADS]   with PAYLOAD.index when there is one
//   payload_bench inflate PAYLOAD

#include "InstallerProgress.h"
#include "PackageExtraction.h"
#include "PayloadFormat.h"

#include <zlib.h>

#include <chrono>
#include <fstream>
#include <iostream>

namespace
{
    constexpr juce::int64 shippedPackageSize = 157263360;

    /** Anonymous memory at its current size: the heap and stacks, without the payload's
        file-backed pages that any reader mapping it has.
    */
    juce::String memoryReport()
    {
        std::ifstream status ("/proc/self/status");
        juce::StringArray fields;

        for (std::string line; std::getline (status, line);)
            if (line.rfind ("VmHWM", 0) == 0 || line.rfind ("RssAnon", 0) == 0)
                fields.add (juce::String (line).removeCharacters ("\t").replace ("  ", " "));

        return fields.joinIntoString (", ");
    }

    int writePackages (const juce::File& directory, juce::int64 size)
    {
        directory.createDirectory();
        juce::Random random (20261209);
        juce::FileOutputStream x86 (directory.getChildFile ("x86.msi")), x64 (directory.getChildFile ("x64.msi"));
        x86.truncate();
        x64.truncate();

        char block[PayloadFormat::blockSize];

        for (juce::int64 k = 0; k < PayloadFormat::blockCount (size); ++k)
        {
            auto length = (int) juce::jmin ((juce::int64) sizeof (block), size - k * PayloadFormat::blockSize);

            for (auto& b : block)
                b = (char) random.nextInt (256);

            if (k == 0)
                std::memcpy (block, PayloadFormat::compoundFileSignature, sizeof (PayloadFormat::compoundFileSignature));

            x86.write (block, (size_t) length);

            // Real pairs of packages share most of their content: about one block in twenty differs.
            if (k % 20 == 7)
                for (auto& b : block)
                    b = (char) random.nextInt (256);

            x64.write (block, (size_t) length);
        }

        return 0;
    }

    int extract (const juce::MemoryMappedFile& payload, const juce::MemoryBlock& index, int threads, bool is64Bit,
                 const juce::File& target)
    {
        PayloadSource source { { payload.getData(), payload.getSize() }, {}, threads };

        if (index.getSize() > 0)
            source.index = PayloadBytes { index.getData(), index.getSize() };

        auto ok = writeOSAppropriateInstaller (source, is64Bit, target, [] { return false; }, installerProgress);
        return ok ? 0 : 1;
    }

    int inflatePlain (const juce::MemoryMappedFile& payload)
    {
        z_stream stream {};
        inflateInit (&stream);
        stream.next_in = static_cast<Bytef*> (payload.getData());
        stream.avail_in = (uInt) payload.getSize();

        static Bytef output[1 << 18];
        juce::int64 total = 0;
        int result = Z_OK;

        while (result == Z_OK)
        {
            stream.next_out = output;
            stream.avail_out = sizeof (output);
            result = inflate (&stream, Z_NO_FLUSH);
            total += (juce::int64) (sizeof (output) - stream.avail_out);
        }

        inflateEnd (&stream);
        std::cerr << "inflated " << total << " bytes" << std::endl;
        return result == Z_STREAM_END ? 0 : 1;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    auto cwd = juce::File::getCurrentWorkingDirectory();

    if (args[0] == "packages" && args.size() >= 2)
        return writePackages (cwd.getChildFile (args[1]), args.size() > 2 ? args[2].getLargeIntValue() : shippedPackageSize);

    if (args.size() < 2)
    {
        std::cerr << "usage: payload_bench packages DIR [SIZE] | extract PAYLOAD x86|x64 OUT | inflate PAYLOAD" << std::endl;
        return 2;
    }

    juce::MemoryMappedFile payload (cwd.getChildFile (args[1]), juce::MemoryMappedFile::readOnly);
    juce::MemoryBlock index;
    cwd.getChildFile (args[1] + ".index").loadFileAsData (index);
    const int threads = args.size() > 4 ? args[4].getIntValue() : juce::SystemStats::getNumCpus();

    if (args[0] == "extract")
        cwd.getChildFile (args[3]).deleteFile();   // the package is appended to an existing file

    auto start = std::chrono::steady_clock::now();

    int result = args[0] == "extract" ? extract (payload, index, threads, args[2] == "x64", cwd.getChildFile (args[3]))
                                      : inflatePlain (payload);

    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::cout << juce::String (elapsed.count(), 3) << " s; " << memoryReport() << std::endl;
    return result;
}
