/*
 * Builds reference inputs for the payload tests: random package bytes, a decompressed payload laid
 * out block by block without the project's writer, zlib streams, file contents and captured
 * stderr. layOutPayload writes the header first. Then, for each slot pair the header calls for, it
 * writes one block of the x86 package and the same-numbered block of the x64 package, each padded
 * by appendSlot.
 */
#include "PayloadTestData.h"
#include "PayloadFormat.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace testdata
{
    std::string makePackage (size_t size, juce::uint32 seed)
    {
        std::string bytes (size, '\0');
        // The generator is seeded from the seed alone, so equal size and seed always give equal
        // bytes; each byte is nextInt (256), so it lies in 0 to 255.
        juce::Random random ((juce::int64) seed + 1);

        for (auto& b : bytes)
            b = (char) random.nextInt (256);

        return bytes;
    }

    static void appendSlot (std::string& out, const std::string& package, juce::int64 block, SlotFill fill)
    {
        const auto bs = (size_t) PayloadFormat::blockSize;
        const auto start = (size_t) block * bs;
        // A slot takes at most one block, and length is 0 past the package's end. The append
        // position then becomes 0, because std::string::append throws for a position beyond the
        // size.
        const auto length = start < package.size() ? std::min (bs, package.size() - start) : 0;

        out.append (package, start < package.size() ? start : 0, length);

        for (auto i = length; i < bs; ++i)
        {
            switch (fill)
            {
                case SlotFill::zeros:    out.push_back (0); break;
                case SlotFill::pattern:  out.push_back ((char) ((i & 1) ? 0x5a : 0xa5)); break;
                case SlotFill::previousBlock:
                    // previousBlock copies the byte at the same offset one block earlier: offset i
                    // of slot 3 takes package[2 * bs + i]. Block 0, or a position past the
                    // package, gets 0x77 instead.
                    out.push_back (block > 0 && start - bs + i < package.size() ? package[start - bs + i] : (char) 0x77);
                    break;
            }
        }
    }

    std::string layOutPayload (const std::string& x86, const std::string& x64, SlotFill fill)
    {
        PayloadFormat::Header header { (juce::int64) x86.size(), (juce::int64) x64.size() };

        std::string out (PayloadFormat::headerSize, '\0');
        PayloadFormat::writeHeader (header, out.data());

        // A slot past either package's end is made of fill only, since appendSlot copies nothing
        // there.
        for (juce::int64 k = 0; k < PayloadFormat::slotPairCount (header); ++k)
        {
            appendSlot (out, x86, k, fill);
            appendSlot (out, x64, k, fill);
        }

        return out;
    }

    std::string zlibCompress (const std::string& data, int level)
    {
        // compressBound gives the worst-case size, and compress2 lowers bound to the bytes it
        // actually wrote, which the resize keeps. A failure is recorded by EXPECT_EQ without
        // stopping the test.
        auto bound = compressBound ((uLong) data.size());
        std::string out (bound, '\0');
        auto result = compress2 (reinterpret_cast<Bytef*> (out.data()), &bound,
                                 reinterpret_cast<const Bytef*> (data.data()), (uLong) data.size(), level);
        EXPECT_EQ (result, Z_OK);
        out.resize (bound);
        return out;
    }

    std::string readFile (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        // A file that loads no bytes gives an empty string without reading getData().
        return block.getSize() == 0 ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    std::string captureDebugOutput (const std::function<void()>& f)
    {
        testing::internal::CaptureStderr();
        f();
        return testing::internal::GetCapturedStderr();
    }
}
