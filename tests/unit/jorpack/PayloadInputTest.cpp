/*
 * Writes a payload and its index with two threads in 16 KiB chunks and stores both as files. Then,
 * for each kind of change to the file, it runs inspectPayload through PackerCommands::PayloadInput
 * with one and with four threads. The order is open, read, change the file, inspect, and then
 * finished, which must say whether the file grew or shrank after it was read.
 */
#include "IndexedExtraction.h"
#include "PackerCommands.h"
#include "PayloadIndex.h"
#include "PayloadTestData.h"
#include "PayloadWriter.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace testdata;

// list and extract read the payload from its file while they inflate it; what happens to the
// file meanwhile must be found, whether one reader or several workers read it.
TEST (PayloadInput, ReadsThePayloadFromItsFileAndSaysWhenItChanged)
{
    const auto x86 = makePackage (150000, 1), x64 = makePackage (90000, 2);
    juce::MemoryInputStream a (x86.data(), x86.size(), false), b (x64.data(), x64.size(), false);
    juce::MemoryOutputStream payload;
    PackingOptions options;
    options.threads = 2;
    options.chunkSize = 16384;
    PayloadIndex::Index index;
    ASSERT_TRUE (writePayload (a, b, payload, options, {}, &index).wasOk());
    // More than four chunks, so that four workers each have chunks to read.
    ASSERT_GT (index.chunks.size(), 4u);

    // The expected text is what follows the first ": " of the message from finished; empty means
    // no error.
    const struct { const char* change; const char* error; } cases[] {
        { "none", "" },
        { "grow", "it changed while it was read" },
        { "cut", "it was cut short while it was read" },
    };

    juce::TemporaryFile temporary;
    const auto file = temporary.getFile();

    for (auto& c : cases)
    {
        for (int threads : { 1, 4 })
        {
            // The payload and its index are rewritten on every pass, because the previous pass may
            // have grown or cut the file.
            ASSERT_TRUE (file.replaceWithData (payload.getData(), payload.getDataSize()));
            auto blob = PayloadIndex::write (index);
            // The index sits in a separate file next to the payload, found through indexFileFor.
            ASSERT_TRUE (PackerCommands::indexFileFor (file).replaceWithData (blob.getData(), blob.getSize()));

            PackerCommands::PayloadInput input;
            ASSERT_TRUE (input.open (file.getFullPathName()).wasOk());
            ASSERT_TRUE (input.read().wasOk());
            ASSERT_TRUE (input.index.has_value());

            // The change comes after read and before the payload is inspected, while input is
            // still holding the file.
            if (juce::String (c.change) == "grow")
                file.appendData ("x", 1);
            else if (juce::String (c.change) == "cut")
                std::filesystem::resize_file (file.getFullPathName().toStdString(), payload.getDataSize() / 2);

            auto source = input.source();
            source.threads = threads;
            auto summary = inspectPayload (source);
            auto finished = input.finished();

            EXPECT_EQ (finished.getErrorMessage().fromFirstOccurrenceOf (": ", false, false), juce::String (c.error))
                << c.change << ", " << threads << " thread(s)";

            // The checksum is checked only when the file was left unchanged.
            if (finished.wasOk())
            {
                EXPECT_TRUE (summary.checksumMatches) << summary.problem;
            }
        }
    }

    // The temporary file removes only itself, so the index file next to it is deleted here.
    PackerCommands::indexFileFor (file).deleteFile();
}
