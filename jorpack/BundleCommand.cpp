/*
 * Runs the bundle command, which packs two packages into a payload and writes it into a copy of a
 * launcher stub along with an identity. bundle runs its steps through inOrder, which stops at the
 * first failure. It finds and opens the stub and opens the packing, then gathers the identity and
 * optional icon. It plans the launcher once with no payload, so the stub is checked before the
 * slow packing, then packs the payload to a file and plans again with its real size. Finally it
 * writes and verifies the launcher before committing it. Warnings are collected along the way and
 * printed only after success.
 */
#include "BundleCommand.h"
#include "LauncherBundle.h"
#include "LauncherWrite.h"
#include "PackageChecks.h"
#include "Packing.h"

namespace PackerCommands
{
    namespace
    {
        /** The stub that --stub names, or else the one that ships with jorpack: beside it (the
            archives), or in ../share/jorsetup/ from its folder (the Debian package).
        */
        juce::Result findStub (const CommandLine& args, juce::String& stubName)
        {
            // An explicit --stub always wins, even when it names no file; opening that file then
            // fails in a later step.
            stubName = args.value ("--stub");

            if (stubName.isNotEmpty())
                return juce::Result::ok();

           #if JUCE_LINUX
            // The framework takes the program's name as it was started, which a PATH lookup
            // leaves without its folder; the kernel knows where it is.
            auto folder = juce::File ("/proc/self/exe").getLinkedTarget().getParentDirectory();
           #else
            auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
           #endif
            // Tried in this order, so a stub beside the program wins over the one in the shared
            // folder.
            const juce::File places[] { folder.getChildFile ("JorSetupStub.exe"), folder.getChildFile ("../share/jorsetup/JorSetupStub.exe") };

            for (auto& place : places)
            {
                if (place.existsAsFile())
                {
                    stubName = place.getFullPathName();
                    return juce::Result::ok();
                }
            }

            return juce::Result::fail ("no --stub given, and no launcher stub at " + places[0].getFullPathName()
                                       + " or " + places[1].getFullPathName());
        }

        /** Who the launcher says it installs: the packages' own names and version, unless the
            command line says otherwise, and the window's texts and icon that it gives. Fails
            for a package that cannot install from a launcher, unless --force; what is only
            doubtful goes into warnings, for when the bundle has succeeded.
        */
        juce::Result identityFor (const CommandLine& args, Packing& packing, LauncherIdentity& identity, FileBytes& iconBytes,
                                  juce::StringArray& warnings)
        {
            // Both arrays list x86 first, so index 0 always pairs the --x86 slot with packing.x86,
            // and index 1 pairs --x64 with packing.x64.
            SlottedPackage packages[] { { "--x86", {}, {} }, { "--x64", {}, {} } };
            InputFile* files[] { &packing.x86, &packing.x64 };

            for (int i = 0; i < 2; ++i)
            {
                // Each slot takes its package path from its own option.
                packages[i].reading.name = args.value (packages[i].slot);

                if (auto read = readSlottedPackage (*files[i], packages[i]); read.failed())
                    return read;
            }

            // A refusing verdict stops the bundle here unless --force is given; applyVerdict's
            // result is returned as it is.
            if (auto checked = applyVerdict (checkPackages (packages[0], packages[1]), args.has ("--force"), warnings); checked.failed())
                return checked;

            identity = identityFromPackages (packages[0].reading, packages[1].reading, warnings);

            // An override applies whenever its option was given, so an explicitly empty value
            // still replaces the package's own.
            for (auto [option, field] : { std::pair { "--product-name", &identity.productName },
                                          { "--product-version", &identity.productVersion }, { "--company", &identity.company } })
                if (args.values.containsKey (option))
                    *field = args.value (option);

            if (args.values.containsKey ("--title"))
                identity.title = args.value ("--title");

            if (args.values.containsKey ("--message"))
                identity.message = args.value ("--message");

            // The launcher's recorded original file name always follows the output's name.
            identity.originalFilename = packing.output.getFileName();

            if (! args.values.containsKey ("--icon"))
                return juce::Result::ok();

            const auto iconName = args.value ("--icon");
            InputFile icon;

            // The output path is checked against the icon once the icon is open, and the icon's
            // size is checked before it is read whole, so an oversized file is never loaded.
            return inOrder ({ [&] { return icon.open (fileArgument (iconName), "icon " + iconName); },
                              [&] { return checkOutputPath (packing.output, packing.outputName, { &icon }); },
                              [&] { return checkIconFileSize ((juce::uint64) icon.getTotalLength(), "icon " + iconName); },
                              [&] { return icon.readAll (iconBytes, keepGoing); },
                              [&]
                              {
                                  // Errors are prefixed with the icon's name, like the other
                                  // steps' messages.
                                  auto read = readIconFile (iconBytes.get(), (size_t) iconBytes.size, identity.icon);
                                  return read.wasOk() ? read : juce::Result::fail ("icon " + iconName + " " + read.getErrorMessage());
                              } });
        }

        /** Writes the planned launcher and reads it back as list would, comparing its payload
            with the one that was packed, before it may be renamed to its name. The payload is
            compared piece by piece from the file, and never held in memory.
        */
        juce::Result writeAndCheck (const LauncherPlan& plan, InputFile& payload, OutputFile& launcher, const juce::String& name)
        {
            // The launcher is closed whether or not writing succeeded.
            auto written = writeLauncher (plan, payload, launcher, keepGoing);
            auto closed = launcher.finishWriting();

            // A read error on the payload and a failure to close are reported before the write's
            // own result.
            for (auto cause : { payload.status(), closed })
                if (cause.failed())
                    return cause;

            if (written.failed())
                return juce::Result::fail ("cannot bundle " + name + ": " + written.getErrorMessage());

            InputFile back;
            FileBytes image;
            PayloadBytes found;
            // The image holds the head and tail only; the payload bytes between them are not read
            // into it, and are compared below chunk by chunk.
            const auto payloadStart = (juce::uint64) plan.head.getSize(), payloadEnd = payloadStart + plan.payloadSize;
            const auto size = payloadEnd + plan.tail.getSize();

            auto checked = inOrder ({ [&] { return launcher.readBack (back, "the launcher written for " + name); },
                                      [&] { return image.allocate (size) ? juce::Result::ok()
                                                                          : juce::Result::fail ("cannot be read back: there is not enough memory"); },
                                      [&] { return back.readRange (0, image.get(), payloadStart, keepGoing); },
                                      [&] { return back.readRange (payloadEnd, image.get() + payloadEnd, size - payloadEnd, keepGoing); },
                                      [&] { return back.getTotalLength() == (juce::int64) size ? juce::Result::ok()
                                                                                               : juce::Result::fail ("is not as long as planned"); },
                                      [&] { return readBackLauncher (image.get(), size, plan, found); } });
            // When the launcher file itself could not be read, its status is returned instead of
            // the check's message.
            if (checked.failed())
                return back.status().failed() ? back.status()
                                              : juce::Result::fail ("cannot bundle " + name + ": the launcher written " + checked.getErrorMessage());

            // Two 1 MiB buffers bound the memory used, however large the payload is.
            std::vector<char> fromPayload (1 << 20), fromLauncher (1 << 20);
            back.setPosition ((juce::int64) payloadStart);
            payload.setPosition (0);

            // For example, a 2.5 MiB payload is compared in three rounds: 1 MiB, 1 MiB, then 0.5
            // MiB.
            for (juce::uint64 at = 0; at < plan.payloadSize; at += fromPayload.size())
            {
                auto wanted = (int) juce::jmin ((juce::uint64) fromPayload.size(), plan.payloadSize - at);

                // The first failed result among the payload, the launcher and the mismatch is
                // returned. The mismatch always fails, so a short read or differing bytes always
                // ends the check.
                if (payload.read (fromPayload.data(), wanted) != wanted || back.read (fromLauncher.data(), wanted) != wanted
                     || std::memcmp (fromPayload.data(), fromLauncher.data(), (size_t) wanted) != 0)
                    for (auto cause : { payload.status(), back.status(),
                                        juce::Result::fail ("cannot bundle " + name + ": the launcher written does not read back "
                                                            "with the payload that was packed") })
                        if (cause.failed())
                            return cause;

                // Polled after each chunk, so an interruption stops the comparison; the return
                // below reports it.
                if (! keepGoing())
                    break;
            }

            return keepGoing() ? juce::Result::ok() : juce::Result::fail ("interrupted while bundling " + name);
        }
    }

    //==============================================================================
    juce::Result bundle (const CommandLine& args)
    {
        juce::String stubName;
        Packing packing;
        InputFile stubFile;
        FileBytes stubBytes, iconBytes;
        LauncherIdentity identity;
        juce::StringArray warnings;
        PeImage stub;
        LauncherPlan plan;
        OutputFile payloadOut, launcher;
        InputFile payloadIn;

        // Parses the stub afresh from its bytes and plans with the given payload size. With size 0
        // no index is written, which lets the stub be checked before any packing.
        auto planFor = [&] (juce::uint64 payloadSize)
        {
            auto checked = stub.parse (stubBytes.get(), stubBytes.size);

            if (checked.wasOk())
                checked = planLauncher (stub, payloadSize, plan, identity,
                                        payloadSize > 0 ? PayloadIndex::write (packing.index) : juce::MemoryBlock());

            return checked.wasOk() ? checked : juce::Result::fail ("stub " + stubName + " " + checked.getErrorMessage());
        };

        // The stub is checked before the packing, which takes a while; both the payload and
        // the launcher are made beside the output, and only a launcher that reads back gets
        // its name.
        auto bundled = inOrder ({ [&] { return findStub (args, stubName); },
                                  [&] { return stubFile.open (fileArgument (stubName), "stub " + stubName); },
                                  [&] { return packing.open (args, &stubFile); },
                                  [&] { return identityFor (args, packing, identity, iconBytes, warnings); },
                                  [&] { return stubFile.readAll (stubBytes, keepGoing); },
                                  [&] { return planFor (0); },
                                  [&] { return payloadOut.create (packing.output, packing.outputName); },
                                  [&] { return packing.packInto (payloadOut); },
                                  [&] { return payloadOut.readBack (payloadIn, "the payload packed for " + packing.outputName); },
                                  [&] { return planFor ((juce::uint64) payloadIn.getTotalLength()); },
                                  [&] { stubBytes = {}; return launcher.create (packing.output, packing.outputName); },
                                  [&] { return writeAndCheck (plan, payloadIn, launcher, packing.outputName); },
                                  [&] { return launcher.commit(); } });
        // A failed bundle returns here, so no warnings are printed for it.
        if (bundled.failed())
            return bundled;

        // Reports that the stub's existing payload was replaced.
        if (plan.replacedPayload)
            tell ("stub " + stubName + " carried an " JOR_PAYLOAD_RESOURCE_NAME " already; the new payload replaces it");

        // The packages' warnings come first, then the stub's, then the dropped signature.
        for (auto& warning : warnings)
            tell ("warning: " + warning);

        for (auto& warning : plan.warnings)
            tell ("warning: stub " + stubName + ": " + warning);

        if (plan.droppedSignature)
            tell ("warning: stub " + stubName + " carries a signature that bundling breaks: signature dropped; "
                  "sign the bundled launcher");

        return juce::Result::ok();
    }
}
