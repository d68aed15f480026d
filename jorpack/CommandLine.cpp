/*
 * Parses a command's arguments against its syntax, and checks raw text for well-formed UTF-8 and
 * UTF-16. parse walks the arguments once and hands each option to takeOption, which may consume
 * the next argument as its value. Every error goes through failWith, which keeps only the first,
 * so parsing continues and the result still holds what was read.
 */
#include "CommandLine.h"

#include <functional>

const OptionSyntax* CommandSyntax::find (const juce::String& option) const
{
    // An empty alias never matches, so an option without an alias is found only by its name.
    for (auto& o : options)
        if (o.name == option || (o.alias.isNotEmpty() && o.alias == option))
            return &o;

    return nullptr;
}

namespace
{
    using FailWith = std::function<void (const juce::String&)>;
    using CheckText = std::function<void (int, const juce::String&)>;

    /** The option at arguments[i], with its value, which may be the next argument (i then
        moves on to it).
    */
    void takeOption (const juce::StringArray& arguments, int& i, const CommandSyntax& syntax, CommandLine& result,
                     const FailWith& failWith, const CheckText& checkText)
    {
        const auto& arg = arguments[i];
        // For "--level=3" the option text is "--level"; the value is taken from after the first
        // '=' below.
        auto written = arg.upToFirstOccurrenceOf ("=", false, false);
        auto* option = syntax.find (written);

        if (option == nullptr)
        {
            // Malformed text is reported as "an option" rather than by its own name; since only
            // the first error is kept, that message wins over "unknown option".
            checkText (i, "an option");
            failWith ("unknown option " + written);
            return;
        }

        checkText (i, written);

        // Checked under the option's name, so giving both an alias and its name also counts as
        // twice.
        if (result.values.containsKey (option->name) || result.flags.contains (option->name))
            failWith (written + " is given twice");

        if (! option->takesValue)
        {
            if (arg.containsChar ('='))
                failWith (written + " takes no value");

            result.flags.add (option->name);
        }
        else if (arg.containsChar ('='))
        {
            // Everything after the first '=' is the value, so "--title=a=b" sets "a=b".
            result.values.set (option->name, arg.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (i + 1 < arguments.size())
        {
            checkText (i + 1, written);
            // The next argument is taken even when it starts with a dash, so "--title --force"
            // sets the title to "--force".
            result.values.set (option->name, arguments[++i]);
        }
        else
        {
            failWith (written + " needs a value");
        }
    }
}

CommandLine CommandLine::parse (const juce::StringArray& arguments, const CommandSyntax& syntax,
                               const std::vector<bool>& malformed)
{
    CommandLine result;
    bool onlyFiles = false;

    auto failWith = [&result] (const juce::String& message)
    {
        if (result.error.isEmpty())
            result.error = message;
    };

    // Text that was not what the user's system encodes would be written mangled, and
    // succeed: a title cut at a NUL, a name of code points nobody typed.
    auto checkText = [&] (int index, const juce::String& what)
    {
        if ((size_t) index < malformed.size() && malformed[(size_t) index])
            failWith (what + " is not valid text (UTF-8 without NUL or overlong forms)");
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& arg = arguments[i];

        // After "--", even "--help" and words starting with a dash count as files.
        if (! onlyFiles && arg == "--")
        {
            onlyFiles = true;
        }
        else if (! onlyFiles && (arg == "--help" || arg == "-h"))
        {
            result.wantsHelp = true;
        }
        else if (! onlyFiles && arg.startsWithChar ('-') && arg.length() > 1)
        {
            takeOption (arguments, i, syntax, result, failWith, checkText);
        }
        else if (result.files.size() < syntax.maxFiles)
        {
            checkText (i, "the file name");
            result.files.add (arg);
        }
        else
        {
            failWith ("unexpected argument '" + arg + "'");
        }
    }

    // Checked even after an earlier error, but failWith keeps the earlier message.
    if (result.files.size() < syntax.minFiles)
        failWith (syntax.filesMissing);

    return result;
}

bool isWellFormedUtf8 (const char* bytes)
{
    for (auto p = reinterpret_cast<const juce::uint8*> (bytes); *p != 0;)
    {
        const juce::uint32 lead = *p++;
        // Leads C0 and C1 could only start overlong two-byte forms, and leads from F5 up could
        // only start code points past U+10FFFF.
        const int trailing = lead < 0x80 ? 0 : lead >= 0xc2 && lead < 0xe0 ? 1 : lead >= 0xe0 && lead < 0xf0 ? 2
                           : lead >= 0xf0 && lead < 0xf5 ? 3 : -1;

        if (trailing < 0)
            return false;   // a stray continuation byte, an overlong two-byte lead, or past U+10FFFF

        // Keeps the lead's payload bits: 0x1f for a two-byte lead, 0x0f for three and 0x07 for
        // four.
        juce::uint32 c = lead & (0x3fu >> trailing);

        // A terminator fails the continuation test, so a cut-off sequence never reads past the
        // NUL.
        for (int i = 0; i < trailing; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;

            c = (c << 6) | (*p & 0x3fu);
        }

        static constexpr juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };

        // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 decodes to 0xD800, which
        // is a surrogate.
        if (c < smallest[trailing] || c > 0x10ffff || (c >= 0xd800 && c < 0xe000))
            return false;
    }

    return true;
}

bool isWellFormedUtf16 (const char16_t* units)
{
    for (auto p = units; *p != 0; ++p)
    {
        const bool high = *p >= 0xd800 && *p < 0xdc00, low = *p >= 0xdc00 && *p < 0xe000;

        // A high surrogate followed by the terminator fails, since 0 is not a low surrogate.
        if (low || (high && ! (p[1] >= 0xdc00 && p[1] < 0xe000)))
            return false;

        // Skips the low half of a valid pair.
        p += high ? 1 : 0;
    }

    return true;
}
