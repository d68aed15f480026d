#include "CodePageText.h"

#include <cerrno>
#include <iconv.h>

namespace
{
    /** iconv's name for a Windows code page: most are "CP" and the number. */
    juce::String iconvName (juce::uint32 codePage)
    {
        if (codePage == 20127)                                          return "ASCII";
        if (codePage >= 28591 && codePage <= 28606)                     return "ISO-8859-" + juce::String (codePage - 28590);
        if (codePage == 20866)                                          return "KOI8-R";
        if (codePage == 21866)                                          return "KOI8-U";
        if (codePage == 20932 || codePage == 51932)                     return "EUC-JP";
        if (codePage == 51949)                                          return "EUC-KR";
        if (codePage == 54936)                                          return "GB18030";
        if (codePage == 50220 || codePage == 50221 || codePage == 50222) return "ISO-2022-JP";
        if (codePage == 10000)                                          return "MACINTOSH";
        if (codePage == 1200)                                           return "UTF-16LE";
        if (codePage == 1201)                                           return "UTF-16BE";
        return "CP" + juce::String (codePage);
    }

    /** One converter per thread, kept for the code page last asked for: a package's
        strings all share one, and opening one per string would cost more than converting.
    */
    struct Converter
    {
        ~Converter()        { if (handle != invalid()) iconv_close (handle); }

        static iconv_t invalid()    { return (iconv_t) -1; }

        bool open (juce::uint32 codePage)
        {
            if (handle != invalid() && page == codePage)
                return true;

            if (handle != invalid())
                iconv_close (handle);

            page = codePage;
            handle = iconv_open ("UTF-8", iconvName (codePage).toRawUTF8());
            return handle != invalid();
        }

        iconv_t handle = invalid();
        juce::uint32 page = 0;
    };
}

juce::Result CodePageText::convertWithSystem (const char* bytes, size_t size, juce::uint32 codePage, juce::String& text)
{
    thread_local Converter converter;

    if (! converter.open (codePage))
        return juce::Result::fail ("iconv has no converter from " + iconvName (codePage));

    iconv (converter.handle, nullptr, nullptr, nullptr, nullptr);
    std::string out (size * 4 + 16, '\0');
    auto in = const_cast<char*> (bytes);
    size_t inLeft = size, outLeft = out.size();
    auto to = out.data();

    while (inLeft > 0)
    {
        if (iconv (converter.handle, &in, &inLeft, &to, &outLeft) != (size_t) -1)
            break;

        if (errno == E2BIG)
        {
            const auto done = (size_t) (to - out.data());
            out.resize (out.size() * 2);
            to = out.data() + done;
            outLeft = out.size() - done;
            continue;
        }

        // A byte that begins no character of the code page, or a character cut off at the end.
        if (outLeft < 3)
        {
            const auto done = (size_t) (to - out.data());
            out.resize (out.size() + 16);
            to = out.data() + done;
            outLeft = out.size() - done;
        }

        for (auto c : { '\xef', '\xbf', '\xbd' })
            *to++ = c;

        outLeft -= 3;
        const size_t skipped = errno == EILSEQ ? 1 : inLeft;
        in += skipped;
        inLeft -= skipped;
    }

    // A NUL would end the text where juce::String reads it, and the rest would vanish unseen.
    std::string shown;
    shown.reserve ((size_t) (to - out.data()));

    for (auto c = out.data(); c != to; ++c)
        shown += *c == 0 ? std::string ("\xef\xbf\xbd") : std::string (1, *c);

    text = juce::String::fromUTF8 (shown.data(), (int) shown.size());
    return juce::Result::ok();
}
