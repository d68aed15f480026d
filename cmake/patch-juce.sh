#!/usr/bin/env bash
# Patches our private copy of Debian's JUCE 7.0.5 modules so they build with 32-bit MinGW,
# run under Wine and keep the launcher small. JuceLibrary.cmake runs this on a fresh copy at configure time; the
# system tree in /usr/share/juce is never touched.
#
#   patch-juce.sh <modules-dir>
#
# Each patch leaves a "jor-patch: <name>" marker, so running the script again on an already
# patched tree changes nothing. A patch whose anchor text is missing fails loudly: a JUCE
# upgrade must make us look at the patch again, not silently ship stock behaviour.
# Modules that were not copied (the native build only takes juce_core) are skipped.

set -euo pipefail

if [[ $# -ne 1 || ! -d "$1" ]]; then
    echo "usage: $0 <juce-modules-dir>" >&2
    exit 2
fi

modules="$1"
applied=0

fail ()
{
    echo "patch-juce.sh: $*" >&2
    exit 1
}

isPatched () # file tag
{
    grep -qF "jor-patch: $2" "$1"
}

# Literal (not regex) replacement of exactly one occurrence, so the anchors below can be
# pasted straight from the JUCE sources without escaping. The file is rewritten only after
# the whole edit succeeded.
replaceOnce () # file tag old new
{
    local file="$1" tag="$2"

    perl -e '
        my ($file, $tag, $old, $new) = @ARGV;
        local $/;
        open (my $in, "<", $file) or die "cannot read $file\n";
        my $text = <$in>;
        close ($in);

        # Some JUCE sources have CRLF line endings; match and write them in kind.
        if ($text =~ /\r\n/)
        {
            s/\r?\n/\r\n/g for $old, $new;
        }

        my $at = index ($text, $old);
        die "$tag: anchor not found in $file\n" if $at < 0;
        die "$tag: anchor is not unique in $file\n" if index ($text, $old, $at + 1) >= 0;

        substr ($text, $at, length ($old)) = $new;

        open (my $out, ">", "$file.tmp") or die "cannot write $file.tmp\n";
        print $out $text;
        close ($out) or die "cannot write $file.tmp\n";
        rename ("$file.tmp", $file) or die "cannot replace $file\n";
    ' "$file" "$tag" "$3" "$4" || fail "could not apply $tag"
}

# Runs one named patch on one file unless the module is absent or the patch is already in.
patchFile () # relative-file tag function
{
    local file="$modules/$1"
    local module="${1%%/*}"

    [[ -d "$modules/$module" ]] || return 0
    [[ -f "$file" ]] || fail "$2: $1 is missing"
    isPatched "$file" "$2" && return 0

    "$3" "$file"
    isPatched "$file" "$2" || fail "$2: marker missing after patching $1"
    applied=$((applied + 1))
}

#===============================================================================
# JUCE routes 32-bit MinGW through its own __uuidof stand-in, which does not compile there:
# the UUIDGetter specialisations for the accessibility interfaces (juce::ComTypes) land in the
# wrong namespace and juce_gui_basics fails with "specialization in different namespace".
# MinGW's own __uuidof, the one 64-bit MinGW already uses, works, so take that path.
uuidofPatch ()
{
    replaceOnce "$1" mingw32-uuidof \
'#if (JUCE_MINGW && JUCE_32BIT) || (! defined (_MSC_VER) && ! defined (__uuidof))' \
'// jor-patch: mingw32-uuidof
// 32-bit MinGW used to be sent to the stand-in below, which fails to compile there; MinGW
// provides a working __uuidof on both widths.
#if ! defined (_MSC_VER) && ! defined (__uuidof)'
}

#===============================================================================
# Debian removed JUCE's bundled libpng and libjpeg, and MinGW has neither to link against.
# The installer draws no bitmaps, so both formats become stubs that decline every stream.
# Declining in canUnderstand() makes ImageFileFormat fall through to "no format", so loading
# an image yields a null Image rather than an error.
pngStub ()
{
    cat > "$1" << 'EOF'
// jor-patch: no-png-codec
// Debian strips the bundled libpng and MinGW has none to link, and Jor Setup shows no PNGs:
// the format is known by name only and never decodes or encodes anything.

namespace juce
{

PNGImageFormat::PNGImageFormat()    {}
PNGImageFormat::~PNGImageFormat()   {}

String PNGImageFormat::getFormatName()                                 { return "PNG"; }
bool PNGImageFormat::usesFileExtension (const File& f)                 { return f.hasFileExtension ("png"); }
bool PNGImageFormat::canUnderstand (InputStream&)                      { return false; }
Image PNGImageFormat::decodeImage (InputStream&)                       { return {}; }
bool PNGImageFormat::writeImageToStream (const Image&, OutputStream&)  { return false; }

} // namespace juce
EOF
}

jpegStub ()
{
    cat > "$1" << 'EOF'
// jor-patch: no-jpeg-codec
// Debian strips the bundled libjpeg and MinGW has none to link, and Jor Setup shows no JPEGs:
// the format is known by name only and never decodes or encodes anything.

namespace juce
{

JPEGImageFormat::JPEGImageFormat()  : quality (-1.0f) {}
JPEGImageFormat::~JPEGImageFormat() {}

void JPEGImageFormat::setQuality (float newQuality)                    { quality = newQuality; }
String JPEGImageFormat::getFormatName()                                { return "JPEG"; }
bool JPEGImageFormat::usesFileExtension (const File& f)                { return f.hasFileExtension ("jpeg;jpg"); }
bool JPEGImageFormat::canUnderstand (InputStream&)                     { return false; }
Image JPEGImageFormat::decodeImage (InputStream&)                      { return {}; }
bool JPEGImageFormat::writeImageToStream (const Image&, OutputStream&) { return false; }

} // namespace juce
EOF
}

#===============================================================================
# JUCE 7.0.5 only turns repaint() into InvalidateRect when a VSyncThread reports a vblank.
# Three ways that breaks, all seen under Wine 8 and reported on VMs and remote sessions:
#  - CreateDXGIFactory fails (Wine without a 32-bit libGL) and JUCE calls through the null
#    factory: a crash as the first window opens;
#  - with no DXGI output for the window's monitor no VSyncThread exists, so the window is
#    painted once by WM_PAINT and never again;
#  - Wine's IDXGIOutput::WaitForVBlank returns E_NOTIMPL, so the thread spins without ever
#    delivering a vblank.
# The fix keeps JUCE's design: a VSyncThread without an output, or whose WaitForVBlank fails,
# paces itself at about 60 Hz, and a monitor DXGI cannot serve gets such a thread.
vblankPatch ()
{
    local file="$1"

    replaceOnce "$file" dxgi-unavailable-factory \
'        CreateDXGIFactory (__uuidof (IDXGIFactory), (void**)factory.resetAndGetPointerAddress());
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

        UINT i = 0;
        ComSmartPtr<IDXGIAdapter> adapter;

        while (factory->EnumAdapters (i, adapter.resetAndGetPointerAddress()) != DXGI_ERROR_NOT_FOUND)' \
'        const auto factoryResult = CreateDXGIFactory (__uuidof (IDXGIFactory), (void**)factory.resetAndGetPointerAddress());
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

        UINT i = 0;
        ComSmartPtr<IDXGIAdapter> adapter;

        // jor-patch: dxgi-unavailable
        // The factory is null when DXGI is unavailable; with no adapters every window falls
        // back to a self-paced VSyncThread. Stop on any error, not just NOT_FOUND, so a broken
        // driver cannot make this loop forever.
        while (SUCCEEDED (factoryResult) && factory != nullptr
               && SUCCEEDED (factory->EnumAdapters (i, adapter.resetAndGetPointerAddress())))'

    replaceOnce "$file" dxgi-unavailable-outputs \
'            while (adapter->EnumOutputs (i, output.resetAndGetPointerAddress()) != DXGI_ERROR_NOT_FOUND)' \
'            // jor-patch: dxgi-unavailable-outputs
            // Any failure leaves output null, which getMonitorFromOutput would dereference.
            while (SUCCEEDED (adapter->EnumOutputs (i, output.resetAndGetPointerAddress())))'

    replaceOnce "$file" vblank-fallback-thread \
'                ++i;
            }
        }
    }

    void removeListener (const VBlankListener& listener)' \
'                ++i;
            }
        }

        // jor-patch: vblank-fallback-thread
        // DXGI has no output for this monitor (or no DXGI at all): without a thread nothing
        // would ever flush this window'"'"'s deferred repaints.
        threads.emplace_back (std::make_unique<VSyncThread> (ComSmartPtr<IDXGIOutput>(), monitor, listener));
    }

    void removeListener (const VBlankListener& listener)'

    replaceOnce "$file" vblank-fallback-monitor \
'        monitor = getMonitorFromOutput (output);' \
'        // jor-patch: vblank-fallback-monitor
        // A self-paced thread has no output to ask; it keeps the monitor it was made for.
        if (output != nullptr)
            monitor = getMonitorFromOutput (output);'

    replaceOnce "$file" vblank-fallback \
'            if (output->WaitForVBlank() == S_OK)
                triggerAsyncUpdate();
            else
                Thread::sleep (1);' \
'            // jor-patch: vblank-fallback
            // Without an output, or when WaitForVBlank fails (E_NOTIMPL on Wine 8), stand in
            // for the display at about 60 Hz; otherwise deferred repaints would never be
            // dispatched and the window would freeze.
            if (output != nullptr && output->WaitForVBlank() == S_OK)
            {
                triggerAsyncUpdate();
            }
            else
            {
                Thread::sleep (16);
                triggerAsyncUpdate();
            }'

    # The last edit is the one that makes the whole set visible to patchFile.
    replaceOnce "$file" vblank-marker \
'using VBlankListener = ComponentPeer::VBlankListener;' \
'using VBlankListener = ComponentPeer::VBlankListener;

// jor-patch: vblank-repaint (self-paced VSyncThread when DXGI cannot deliver vblanks)'
}

#===============================================================================
# The launcher is a static Windows program, and with MinGW's libstdc++ anything that touches
# iostreams brings in the whole stream and locale library (over 800 kB, every member kept by
# its unwind tables). JUCE touches them in its standard header, in String (double) and in
# ConsoleApplication (left out of a build without exceptions, below).

# GCC 12's <iostream> puts a static ios_base::Init object into every file that includes it,
# and JUCE includes it in every file. On Windows nothing of JUCE's writes to std::cout.
noIostreamInitPatch ()
{
    replaceOnce "$1" no-iostream-init \
'#include <iostream>' \
'// jor-patch: no-iostream-init
// <iostream> constructs the standard streams from every file that includes it, which keeps the
// stream and locale library in a static Windows program that never uses them. Files that do
// write to std::cout include <iostream> themselves.
#if JUCE_WINDOWS
 #include <istream>
 #include <ostream>
#else
 #include <iostream>
#endif'
}

# String (double) formatted through a std::ostream. printf's conversions are what that stream
# is defined by (%g by default, %.*f fixed, %.*e scientific), and the C locale is the classic
# one, so snprintf writes the same text.
doubleToStringPatch ()
{
    replaceOnce "$1" double-to-string-without-iostreams \
'    struct StackArrayStream  : public std::basic_streambuf<char, std::char_traits<char>>
    {
        explicit StackArrayStream (char* d)
        {
            static const std::locale classicLocale (std::locale::classic());
            imbue (classicLocale);
            setp (d, d + charsNeededForDouble);
        }

        size_t writeDouble (double n, int numDecPlaces, bool useScientificNotation)
        {
            {
                std::ostream o (this);

                if (numDecPlaces > 0)
                {
                    o.setf (useScientificNotation ? std::ios_base::scientific : std::ios_base::fixed);
                    o.precision ((std::streamsize) numDecPlaces);
                }

                o << n;
            }

            return (size_t) (pptr() - pbase());
        }
    };

    static char* doubleToString (char* buffer, double n, int numDecPlaces, bool useScientificNotation, size_t& len) noexcept
    {
        StackArrayStream strm (buffer);
        len = strm.writeDouble (n, numDecPlaces, useScientificNotation);
        jassert (len <= charsNeededForDouble);
        return buffer;
    }' \
'    // jor-patch: double-to-string-without-iostreams
    // The same conversions as the classic-locale std::ostream this replaces, without the
    // stream and locale library. Text that does not fit is cut where the stream cut it.
    static char* doubleToString (char* buffer, double n, int numDecPlaces, bool useScientificNotation, size_t& len) noexcept
    {
        char text[charsNeededForDouble + 1];
        const auto written = numDecPlaces > 0 ? std::snprintf (text, sizeof (text), useScientificNotation ? "%.*e" : "%.*f", numDecPlaces, n)
                                              : std::snprintf (text, sizeof (text), "%g", n);
        len = (size_t) jlimit (0, (int) charsNeededForDouble, written);
        memcpy (buffer, text, len);
        return buffer;
    }'
}

#===============================================================================
# The launcher's JUCE is built without exceptions and unwind tables: with MinGW's linker every
# function that has unwind information stays in the program, used or not. The juce_core
# sources that work by throwing are then left out of the unity file and built on their own,
# with exceptions (JuceLibrary.cmake), so that a program carries only those it references.
# DynamicObject goes with JSON, whose formatter it shares. The other catch sites only caught
# what nothing throws, or a failed allocation, which without exceptions ends the program as it
# does everywhere else.
noExceptionsCorePatch ()
{
    local file="$1"

    replaceOnce "$file" no-exceptions-expression \
'#include "maths/juce_Expression.cpp"' \
'#if ! JUCE_EXCEPTIONS_DISABLED
 #include "maths/juce_Expression.cpp"
#endif'

    replaceOnce "$file" no-exceptions-console \
'#include "misc/juce_ConsoleApplication.cpp"' \
'#if ! JUCE_EXCEPTIONS_DISABLED
 #include <iostream>
 #include "misc/juce_ConsoleApplication.cpp"
#endif'

    replaceOnce "$file" no-exceptions-json \
'#include "javascript/juce_JSON.cpp"
#include "javascript/juce_Javascript.cpp"
#include "containers/juce_DynamicObject.cpp"' \
'// jor-patch: no-exceptions-sources
// Built without exceptions, these come from separate files that are built with them.
#if ! JUCE_EXCEPTIONS_DISABLED
 #include "javascript/juce_JSON.cpp"
 #include "javascript/juce_Javascript.cpp"
 #include "containers/juce_DynamicObject.cpp"
#endif'
}

# JSON's formatter writes doubles with String's file-local serialiseDouble; built apart from
# String (see above), it needs the function to have external linkage.
sharedSerialiseDoublePatch ()
{
    replaceOnce "$1" shared-serialise-double \
'static String serialiseDouble (double input)' \
'// jor-patch: shared-serialise-double
// Also used by JSON when that is built in a file of its own.
String serialiseDouble (double input);
String serialiseDouble (double input)'
}

# A thread's run() and a pool's jobs are ours and do not throw; the catch-all only asserted.
noExceptionsThreadPatch ()
{
    replaceOnce "$1" no-exceptions-thread \
'        try
        {
            run();
        }
        catch (...)
        {
            jassertfalse; // Your run() method mustn'"'"'t throw any exceptions!
        }' \
'        // jor-patch: no-exceptions-thread
       #if JUCE_EXCEPTIONS_DISABLED
        run();
       #else
        try
        {
            run();
        }
        catch (...)
        {
            jassertfalse; // Your run() method mustn'"'"'t throw any exceptions!
        }
       #endif'
}

noExceptionsThreadPoolPatch ()
{
    replaceOnce "$1" no-exceptions-thread-pool \
'        try
        {
            result = job->runJob();
        }
        catch (...)
        {
            jassertfalse; // Your runJob() method mustn'"'"'t throw any exceptions!
        }' \
'        // jor-patch: no-exceptions-thread-pool
       #if JUCE_EXCEPTIONS_DISABLED
        result = job->runJob();
       #else
        try
        {
            result = job->runJob();
        }
        catch (...)
        {
            jassertfalse; // Your runJob() method mustn'"'"'t throw any exceptions!
        }
       #endif'
}

noExceptionsMessageLockPatch ()
{
    replaceOnce "$1" no-exceptions-message-lock \
'    try
    {
        blockingMessage = *new BlockingMessage (this);
    }
    catch (...)
    {
        jassert (! lockIsMandatory);
        return false;
    }' \
'    // jor-patch: no-exceptions-message-lock
    // Without exceptions a failed allocation ends the program, here as anywhere else.
   #if JUCE_EXCEPTIONS_DISABLED
    blockingMessage = *new BlockingMessage (this);
   #else
    try
    {
        blockingMessage = *new BlockingMessage (this);
    }
    catch (...)
    {
        jassert (! lockIsMandatory);
        return false;
    }
   #endif'
}

patchFile juce_core/native/juce_win32_ComSmartPtr.h         mingw32-uuidof  uuidofPatch
patchFile juce_graphics/image_formats/juce_PNGLoader.cpp    no-png-codec    pngStub
patchFile juce_graphics/image_formats/juce_JPEGLoader.cpp   no-jpeg-codec   jpegStub
patchFile juce_gui_basics/native/juce_win32_Windowing.cpp   vblank-repaint  vblankPatch
patchFile juce_core/system/juce_StandardHeader.h            no-iostream-init                    noIostreamInitPatch
patchFile juce_core/text/juce_String.cpp                    double-to-string-without-iostreams  doubleToStringPatch
patchFile juce_core/juce_core.cpp                           no-exceptions-sources               noExceptionsCorePatch
patchFile juce_core/text/juce_String.cpp                    shared-serialise-double             sharedSerialiseDoublePatch
patchFile juce_core/threads/juce_Thread.cpp                  no-exceptions-thread                noExceptionsThreadPatch
patchFile juce_core/threads/juce_ThreadPool.cpp              no-exceptions-thread-pool           noExceptionsThreadPoolPatch
patchFile juce_events/messages/juce_MessageManager.cpp      no-exceptions-message-lock          noExceptionsMessageLockPatch

echo "patch-juce.sh: $applied patch set(s) applied to $modules"
