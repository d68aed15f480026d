#include "CommandLine.h"

const OptionSyntax* CommandSyntax::find (const juce::String& option) const
{
    for (auto& o : options)
        if (o.name == option || (o.alias.isNotEmpty() && o.alias == option))
            return &o;

    return nullptr;
}

CommandLine CommandLine::parse (const juce::StringArray& arguments, const CommandSyntax& syntax)
{
    CommandLine result;
    bool onlyFiles = false;

    auto failWith = [&result] (const juce::String& message)
    {
        if (result.error.isEmpty())
            result.error = message;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& arg = arguments[i];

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
            auto written = arg.upToFirstOccurrenceOf ("=", false, false);
            auto* option = syntax.find (written);

            if (option == nullptr)
            {
                failWith ("unknown option " + written);
                continue;
            }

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
                result.values.set (option->name, arg.fromFirstOccurrenceOf ("=", false, false));
            }
            else if (i + 1 < arguments.size())
            {
                result.values.set (option->name, arguments[++i]);
            }
            else
            {
                failWith (written + " needs a value");
            }
        }
        else if (result.files.size() < syntax.maxFiles)
        {
            result.files.add (arg);
        }
        else
        {
            failWith ("unexpected argument '" + arg + "'");
        }
    }

    if (result.files.size() < syntax.minFiles)
        failWith (syntax.filesMissing);

    return result;
}
