/*
 * Splits an argument list in one pass into a command word, option values, flags and positional
 * arguments, without side effects. Only names listed in valueOptions take a value, either after
 * '=' or from the next argument, which is then consumed. Any other argument that starts with '-'
 * and is longer than one character is stored whole as a flag. The first other argument becomes the
 * command and later ones are positional; a value option with nothing after it sets error, but
 * parsing goes on.
 */
#include "CommandLine.h"

CommandLine CommandLine::parse (const juce::StringArray& arguments, const juce::StringArray& valueOptions)
{
    CommandLine result;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto arg = arguments[i];

        if (arg.startsWithChar ('-') && arg.length() > 1)
        {
            // For "--level=3" the name is "--level"; without '=' it is the whole argument.
            auto name = arg.upToFirstOccurrenceOf ("=", false, false);

            if (valueOptions.contains (name))
            {
                // "--level 3" takes the next argument and skips it through ++i; a repeated option
                // overwrites, so the last value wins.
                if (arg.containsChar ('='))
                    result.values.set (name, arg.fromFirstOccurrenceOf ("=", false, false));
                else if (i + 1 < arguments.size())
                    result.values.set (name, arguments[++i]);
                else
                    result.error = name + " needs a value";
            }
            else
            {
                // A flag keeps any "=..." text, so "--force=1" is stored whole and has ("--force")
                // stays false.
                result.flags.add (arg);
            }
        }
        else if (result.command.isEmpty() && result.positional.isEmpty())
        {
            // A lone "-" also lands here, because of the length check above.
            result.command = arg;
        }
        else
        {
            result.positional.add (arg);
        }
    }

    return result;
}
