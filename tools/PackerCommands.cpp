/*
 * Shared helpers for jorpack's commands: they resolve path arguments, write messages and a
 * rewriting progress line to stderr, and run steps in order. They also read an input that is
 * either a raw payload or a launcher. PayloadInput::open sets the name and opens the file before
 * read loads all of it. If the bytes start with "MZ", read parses them as a program and points
 * payload at its INSTALLERDATA resource, also taking the version resource when present.
 */
#include "PackerCommands.h"
#include "LauncherBundle.h"

#include <iostream>

namespace PackerCommands
{
    juce::File fileArgument (const juce::String& path)
    {
        // Relative paths resolve against the working directory; JUCE's getChildFile takes an
        // absolute path as it stands.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    std::ostream& messages()
    {
        // Wraps the buffer that std::cerr has at the first call, so a later change of std::cerr's
        // buffer does not redirect these messages.
        static std::ostream stderrAsItWas (std::cerr.rdbuf());
        return stderrAsItWas;
    }

    void showProgress (const char* what, int percent)
    {
        // Called for every block: a line per block would bury a build log.
        static const char* shownWhat = nullptr;
        // -1 matches no real percent, so the first call always prints.
        static int shownPercent = -1;

        // what is compared by pointer, so a caller must pass the same literal each time to avoid
        // reprinting.
        if (what == shownWhat && percent == shownPercent)
            return;

        shownWhat = what;
        shownPercent = percent;
        messages() << "\r" << what << ": " << percent << "%" << std::flush;
    }

    juce::Result inOrder (std::initializer_list<std::function<juce::Result()>> steps)
    {
        // Stops at the first failing step; later steps do not run.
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
        juce::String line;

        // Control characters, including \r and \n, and DEL become spaces; the line is then
        // trimmed, and a line over maxLength is cut to maxLength - 3 plus "...", e.g. 7 characters
        // plus "..." for a maxLength of 10.
        for (auto c : text)
            line << (c < 0x20 || c == 0x7f ? juce::juce_wchar (' ') : c);

        line = line.trim();
        return line.length() <= maxLength ? line : line.substring (0, maxLength - 3) + "...";
    }

    juce::Result PayloadInput::open (const juce::String& nameToUse)
    {
        name = nameToUse;
        return file.open (fileArgument (name), "input " + name);
    }

    juce::Result PayloadInput::read()
    {
        // keepGoing lets the read be abandoned partway through.
        auto read = file.readAll (bytes, keepGoing);

        if (read.failed())
            return read;

        auto data = bytes.get();
        // By default the whole file is the payload; a launcher replaces this below.
        payload = { data, (size_t) bytes.size };

        // A zlib stream starts with 0x78 at any window size we write, so "MZ" is a program.
        if (bytes.size < 2 || data[0] != 'M' || data[1] != 'Z')
            return juce::Result::ok();

        PeImage image;
        std::vector<PeResource> resources;
        read = image.parse (data, bytes.size);

        if (read.wasOk())
            read = readResources (image, resources);

        // A launcher that does not parse as a program, or whose resources cannot be read, fails
        // with the input's name.
        if (read.failed())
            return juce::Result::fail (name + " " + read.getErrorMessage());

        auto found = findResource (resources, LauncherResource::type(), LauncherResource::name());

        if (! found)
            return juce::Result::fail (name + " is a Windows program without an " JOR_PAYLOAD_RESOURCE_NAME " resource");

        // payload now points into bytes, so bytes must outlive it.
        payload = { found->data, (size_t) found->size };

        // The version resource is optional; a failure to read it is kept in versionRead and does
        // not fail read.
        if (auto resource = findResource (resources, ResourceId::of (VersionInfo::resourceType), ResourceId::of (1)))
        {
            version.emplace();
            versionRead = readVersionResource (resource->data, (size_t) resource->size, *version);
        }

        return juce::Result::ok();
    }
}
