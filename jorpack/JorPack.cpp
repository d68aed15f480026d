// jorpack: packs two Windows Installer packages into the launcher's payload, bundles a
// payload into a launcher stub, and lists or extracts payloads, through the same code the
// launcher runs.

#include "CommandTable.h"
#include "PackerCommands.h"

#include <ProductConstants.h>

#include <csignal>
#include <iostream>
#include <new>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace
{
    enum ExitStatus { succeeded = 0, failed = 1, notUnderstood = 2 };

   #if JUCE_WINDOWS
    /** Ctrl-C and Ctrl-Break stop the command. A closed console, a logoff or a shutdown end
        the process as soon as this returns, so it returns only with the process: main then
        has the few seconds that Windows grants to remove what the command wrote.
    */
    BOOL WINAPI onConsoleEvent (DWORD event)
    {
        PackerCommands::interrupted = true;

        if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
            Sleep (INFINITE);

        return TRUE;
    }

    void catchStops()   { SetConsoleCtrlHandler (onConsoleEvent, TRUE); }
   #else
    void onInterrupt (int)   { PackerCommands::interrupted = true; }

    void catchStops()
    {
        for (auto stop : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            std::signal (stop, onInterrupt);
    }
   #endif

    const PackerCommands::Command* findCommand (const juce::String& name)
    {
        for (auto& c : PackerCommands::commands())
            if (c.syntax.name == name)
                return &c;

        return nullptr;
    }

    /** One line on stderr: also where a system message (Windows' FormatMessage) ends in a line break. */
    void printError (const juce::String& message)
    {
        PackerCommands::messages() << "jorpack: " << PackerCommands::asOneLine (message, 4000) << std::endl;
    }

    int notUnderstoodLine (const juce::String& error, const juce::String& usage)
    {
        printError (error);
        PackerCommands::messages() << "\n" << usage;
        return notUnderstood;
    }

    int run (const juce::StringArray& arguments, const std::vector<bool>& malformed)
    {
        const auto word = arguments[0];

        if (word == "--version")
        {
            std::cout << "jorpack " << JOR_VERSION_STRING << std::endl;
            return succeeded;
        }

        if (word == "--help" || word == "-h" || (word == "help" && arguments.size() == 1))
        {
            std::cout << PackerCommands::generalUsage();
            return succeeded;
        }

        if (word == "help")
        {
            auto* command = findCommand (arguments[1]);

            if (command == nullptr || arguments.size() > 2)
                return notUnderstoodLine (command == nullptr ? "unknown command '" + arguments[1] + "'"
                                                             : "unexpected argument '" + arguments[2] + "'",
                                          PackerCommands::generalUsage());
            std::cout << command->syntax.usage;
            return succeeded;
        }

        auto* command = findCommand (word);

        if (command == nullptr)
            return notUnderstoodLine (word.isEmpty() ? juce::String ("no command given") : "unknown command '" + word + "'",
                                      PackerCommands::generalUsage());

        auto args = CommandLine::parse (juce::StringArray (arguments.strings.begin() + 1, arguments.size() - 1), command->syntax,
                                        std::vector<bool> (malformed.begin() + 1, malformed.end()));

        if (args.wantsHelp)
        {
            std::cout << command->syntax.usage;
            return succeeded;
        }

        if (args.error.isEmpty() && command->checkUsage)
            args.error = command->checkUsage (args);

        if (args.error.isNotEmpty())
            return notUnderstoodLine (args.error, command->syntax.usage);

        auto result = command->run (args);

        if (result.failed())
        {
            printError (result.getErrorMessage());
            return failed;
        }

        return succeeded;
    }
}

// On Windows the narrow arguments are in the ANSI code page, which cannot hold every name a
// product or a path may have: the wide ones are the arguments as typed.
#if JUCE_WINDOWS
int wmain (int argc, wchar_t* argv[])
#else
int main (int argc, char* argv[])
#endif
{
    // Taken before anything can hold std::cerr back.
    PackerCommands::messages();

    juce::StringArray arguments;
    std::vector<bool> malformed;

    for (int i = 1; i < argc; ++i)
    {
       #if JUCE_WINDOWS
        static_assert (sizeof (wchar_t) == sizeof (char16_t));
        malformed.push_back (! isWellFormedUtf16 (reinterpret_cast<const char16_t*> (argv[i])));
        arguments.add (juce::String (argv[i]));
       #else
        malformed.push_back (! isWellFormedUtf8 (argv[i]));
        arguments.add (juce::String::fromUTF8 (argv[i]));
       #endif
    }

    catchStops();

    // Every limit is checked before anything is allocated; running out of memory anyway (a
    // 32-bit jorpack.exe and a launcher of gigabytes) still ends in one line.
    try
    {
        return run (arguments, malformed);
    }
    catch (const std::bad_alloc&)
    {
        printError ("there is not enough memory for this");
        return failed;
    }
}
