#include "PackerCommands.h"
#include "LauncherBundle.h"

#include <iostream>

namespace PackerCommands
{
    juce::File fileArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    void showProgress (const char* what, int percent)
    {
        // Called for every block: a line per block would bury a build log.
        static const char* shownWhat = nullptr;
        static int shownPercent = -1;

        if (what == shownWhat && percent == shownPercent)
            return;

        shownWhat = what;
        shownPercent = percent;
        std::cerr << "\r" << what << ": " << percent << "%" << std::flush;
    }

    void tell (const juce::String& line)
    {
        std::cerr << "jorpack: " << line << std::endl;
    }

    juce::Result mapPayload (const CommandLine& args, MappedPayload& mapped)
    {
        if (args.positional.size() != 1)
            return juce::Result::fail ("name one payload or launcher file");

        const auto& name = args.positional[0];
        auto file = fileArgument (name);

        if (! file.existsAsFile())
            return juce::Result::fail ("cannot read payload " + name + ": no such file");

        mapped.file = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readOnly);
        auto data = static_cast<const juce::uint8*> (mapped.file->getData());
        auto size = mapped.file->getSize();

        if (data == nullptr && file.getSize() > 0)
            return juce::Result::fail ("cannot read payload " + name);

        mapped.bytes = { data, size };

        // A zlib stream starts with 0x78 at any window size we write, so "MZ" is a program.
        if (size < 2 || data[0] != 'M' || data[1] != 'Z')
            return juce::Result::ok();

        PeImage image;
        std::vector<PeResource> resources;
        auto read = image.parse (data, size);

        if (read.wasOk())
            read = readResources (image, resources);

        if (read.failed())
            return juce::Result::fail (name + " " + read.getErrorMessage());

        auto payload = findResource (resources, LauncherResource::type(), LauncherResource::name());

        if (! payload)
            return juce::Result::fail (name + " is a Windows program without an INSTALLERDATA resource");

        mapped.bytes = { payload->data, (size_t) payload->size };
        return juce::Result::ok();
    }
}
