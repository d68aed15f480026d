#include "PackerCommands.h"
#include "LauncherBundle.h"

#include <iostream>

namespace PackerCommands
{
    juce::File fileArgument (const juce::String& path)
    {
        // The path reaches the kernel as given: juce::File would expand "~" and fold
        // "link/.." away as text, where the kernel follows the link.
       #if JUCE_WINDOWS
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);

        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
       #else
        if (path.startsWithChar ('/'))
            return juce::File::createFileWithoutCheckingPath (path);

        return juce::File::createFileWithoutCheckingPath (juce::File::getCurrentWorkingDirectory().getFullPathName()
                                                          + "/" + path);
       #endif
    }

    std::ostream& messages()
    {
        static std::ostream stderrAsItWas (std::cerr.rdbuf());
        return stderrAsItWas;
    }

    void showProgress (const char* what, int percent)
    {
        // A log is not a terminal: there a line rewritten in place is one long garbled line.
        if (! NativeFile::stderrIsTerminal())
            return;

        // Called for every block: a line per block would bury a build log.
        static const char* shownWhat = nullptr;
        static int shownPercent = -1;

        if (what == shownWhat && percent == shownPercent)
            return;

        shownWhat = what;
        shownPercent = percent;
        messages() << "\r" << what << ": " << percent << "%" << std::flush;
    }

    void endProgress()
    {
        if (NativeFile::stderrIsTerminal())
            messages() << std::endl;
    }

    juce::Result inOrder (std::initializer_list<std::function<juce::Result()>> steps)
    {
        for (auto& step : steps)
            if (auto result = step(); result.failed())
                return result;

        return juce::Result::ok();
    }

    void tell (const juce::String& line)
    {
        messages() << "jorpack: " << asOneLine (line) << std::endl;
    }

    juce::String asOneLine (const juce::String& text, int maxLength)
    {
        // In a buffer of its own: a juce::String grown one character at a time copies itself
        // each time, which a megabyte of a package's text makes minutes.
        std::vector<juce::juce_wchar> line;
        line.reserve ((size_t) text.length() + 1);

        for (auto c : text)
            line.push_back (c < 0x20 || (c >= 0x7f && c < 0xa0) ? juce::juce_wchar (' ') : c);

        line.push_back (0);
        auto trimmed = juce::String (juce::CharPointer_UTF32 (line.data())).trim();
        return trimmed.length() <= maxLength ? trimmed : trimmed.substring (0, maxLength - 3) + "...";
    }

    juce::Result PayloadInput::open (const juce::String& nameToUse)
    {
        name = nameToUse;
        return inOrder ({ [&] { return file.open (fileArgument (name), "input " + name); },
                          [&] { return reader.open (fileArgument (name), file); } });
    }

    juce::File indexFileFor (const juce::File& payload)
    {
        // Beside the payload as the kernel finds it: getSiblingFile would fold "link/.." as text.
        return juce::File::createFileWithoutCheckingPath (payload.getFullPathName() + ".index");
    }

    bool nameCanExist (const juce::File& file)
    {
        // 255 bytes of UTF-8 on Linux, 255 UTF-16 units on Windows.
        auto name = file.getFileName();
       #if JUCE_WINDOWS
        return juce::CharPointer_UTF16::getBytesRequiredFor (name.getCharPointer()) <= 2 * 255;
       #else
        return name.getNumBytesAsUTF8() <= 255;
       #endif
    }

    namespace
    {
        /** The index beside a bare payload, if there is one; an index that cannot be read is
            as good as none, and the payload is then read sequentially.
        */
        std::optional<PayloadBytes> readIndexBeside (const juce::File& payloadFile, FileBytes& bytes)
        {
            InputFile index;

            if (! indexFileFor (payloadFile).existsAsFile() || index.open (indexFileFor (payloadFile), "index").failed()
                 || index.readAll (bytes, keepGoing).failed())
                return {};

            return PayloadBytes { bytes.get(), (size_t) bytes.size };
        }
    }

    namespace
    {
        /** What is read of a launcher at first. Every launcher that bundle writes has its
            headers and resource tree in its first kilobytes, ahead of the payload; one that
            has them elsewhere is read in ever larger parts until they are found or it is
            read whole.
        */
        constexpr juce::uint64 launcherHead = 1 << 20;

        /** The most that an index or version resource may take in memory: an index this
            large would describe a payload of hundreds of terabytes.
        */
        constexpr juce::uint64 smallResourceLimit = 64 << 20;

        juce::Result readResourceTree (const PayloadFile& reader, const juce::String& name, std::vector<PeResource>& resources)
        {
            auto found = juce::Result::ok();

            for (auto held = juce::jmin (reader.size(), launcherHead);; held = juce::jmin (reader.size(), 2 * held))
            {
                FileBytes head;

                if (! head.allocate (held))
                    return found.failed() ? found : juce::Result::fail ("cannot read input " + name + ": there is not enough memory");

                if (auto read = reader.read (0, head.get(), (size_t) held); read.failed())
                    return read;

                PeImage image;
                found = image.parse (head.get(), reader.size(), held);

                if (found.wasOk())
                    found = readResources (image, resources);

                if (found.failed())
                    found = juce::Result::fail (name + " " + found.getErrorMessage());

                if (found.wasOk() || held == reader.size())
                    return found;
            }
        }

        juce::Result readSmallResource (const PayloadFile& reader, const PeResource& resource, FileBytes& bytes,
                                        const juce::String& what)
        {
            if (resource.size > smallResourceLimit || ! bytes.allocate (resource.size))
                return juce::Result::fail (what + " of " + juce::String ((juce::int64) resource.size) + " bytes is too large to read");

            return reader.read (resource.fileOffset, bytes.get(), (size_t) bytes.size);
        }
    }

    juce::Result PayloadInput::read()
    {
        char magic[2] = {};

        if (reader.size() >= 2)
            if (auto read = reader.read (0, magic, 2); read.failed())
                return read;

        // A zlib stream starts with 0x78 at any window size we write, so "MZ" is a program.
        if (magic[0] != 'M' || magic[1] != 'Z')
        {
            if (reader.size() > std::numeric_limits<size_t>::max())
                return juce::Result::fail ("payload " + name + " is larger than this jorpack can read");

            payload = reader.payload (0, (size_t) reader.size());
            index = readIndexBeside (fileArgument (name), indexBytes);
            return juce::Result::ok();
        }

        std::vector<PeResource> resources;

        if (auto read = readResourceTree (reader, name, resources); read.failed())
            return read;

        auto found = findResource (resources, LauncherResource::type(), LauncherResource::name());

        if (! found)
            return juce::Result::fail (name + " is a Windows program without an " JOR_PAYLOAD_RESOURCE_NAME " resource");

        payload = reader.payload (found->fileOffset, (size_t) found->size);

        if (auto indexResource = findResource (resources, LauncherResource::type(), LauncherResource::indexName()))
        {
            if (auto read = readSmallResource (reader, *indexResource, indexBytes, "the payload index of " + name); read.failed())
                return read;

            index = PayloadBytes { indexBytes.get(), (size_t) indexBytes.size };
        }

        if (auto resource = findResource (resources, ResourceId::of (VersionInfo::resourceType), ResourceId::of (1)))
        {
            FileBytes bytes;
            version.emplace();
            versionRead = readSmallResource (reader, *resource, bytes, "its version information");

            if (versionRead.wasOk())
                versionRead = readVersionResource (bytes.get(), (size_t) bytes.size, *version);
        }

        return juce::Result::ok();
    }
}
