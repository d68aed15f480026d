# Builds the JUCE modules we use into one static library, jor_juce.
#
# Debian's find_package (JUCE) refuses 32-bit targets, so the module unity sources are compiled
# directly. They come from a patched copy of /usr/share/juce/modules in the build tree (each patch
# in juce-patches/ says what it changes and why); linking jor_juce gives a target the include path
# and every JUCE setting it needs to include <juce_core/juce_core.h> and friends consistently.
#
#   native: juce_core only (packer, benchmarks, unit tests)
#   WIN32:  juce_core, juce_data_structures, juce_events, juce_graphics, juce_gui_basics

include_guard (GLOBAL)

set (JOR_JUCE_SOURCE_DIR "/usr/share/juce/modules" CACHE PATH "JUCE modules to copy and patch")
file (GLOB JOR_JUCE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch")
list (SORT JOR_JUCE_PATCHES)
find_program (JOR_PATCH patch REQUIRED)

if (WIN32)
    set (JOR_JUCE_MODULES juce_core juce_data_structures juce_events juce_graphics juce_gui_basics)
else()
    set (JOR_JUCE_MODULES juce_core)
endif()

if (NOT EXISTS "${JOR_JUCE_SOURCE_DIR}/juce_core/juce_core.h")
    message (FATAL_ERROR "JUCE modules not found in ${JOR_JUCE_SOURCE_DIR} (install juce-modules-source)")
endif()

#===============================================================================
# The copy is redone whenever anything that shaped it changes: a patch, the module list, JUCE's
# version or a JUCE source that a patch touches (a Debian update). Hashing the inputs rather
# than comparing timestamps keeps a reconfigure from redoing the copy for nothing. A patch
# applies only where every module it touches was copied: the native build takes juce_core alone.
set (JOR_JUCE_DIR "${CMAKE_BINARY_DIR}/juce")
set (JOR_JUCE_MODULES_DIR "${JOR_JUCE_DIR}/modules")

set (_jorJuceInputs "${JOR_JUCE_SOURCE_DIR}/juce_core/juce_core.h")
set (_jorJucePatchesToApply "")

foreach (_patch IN LISTS JOR_JUCE_PATCHES)
    list (APPEND _jorJuceInputs "${_patch}")
    file (STRINGS "${_patch}" _targets REGEX "^\\+\\+\\+ b/")
    set (_applies TRUE)

    foreach (_target IN LISTS _targets)
        string (REGEX REPLACE "^\\+\\+\\+ b/([^\t\r]*).*" "\\1" _target "${_target}")
        string (REGEX REPLACE "/.*" "" _module "${_target}")
        list (APPEND _jorJuceInputs "${JOR_JUCE_SOURCE_DIR}/${_target}")

        if (NOT _module IN_LIST JOR_JUCE_MODULES)
            set (_applies FALSE)
        endif()
    endforeach()

    if (_applies)
        list (APPEND _jorJucePatchesToApply "${_patch}")
    endif()
endforeach()

list (REMOVE_DUPLICATES _jorJuceInputs)
set (_jorJuceStamp "modules=${JOR_JUCE_MODULES}")

foreach (_input IN LISTS _jorJuceInputs)
    if (EXISTS "${_input}")
        file (SHA256 "${_input}" _hash)
        string (APPEND _jorJuceStamp "\n${_input}=${_hash}")
    endif()
endforeach()

set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_jorJuceInputs})

set (_jorJuceStampFile "${JOR_JUCE_DIR}/patched.stamp")
set (_jorJuceOldStamp "")

if (EXISTS "${_jorJuceStampFile}" AND IS_DIRECTORY "${JOR_JUCE_MODULES_DIR}")
    file (READ "${_jorJuceStampFile}" _jorJuceOldStamp)
endif()

if (NOT _jorJuceOldStamp STREQUAL _jorJuceStamp)
    message (STATUS "Copying and patching JUCE modules: ${JOR_JUCE_MODULES}")

    # Build the tree next to the final one and move it in only once patching succeeded, so an
    # interrupted or failed configure can never leave a half-patched copy that looks valid.
    set (_staging "${JOR_JUCE_DIR}/modules.staging")
    file (REMOVE_RECURSE "${_staging}" "${JOR_JUCE_MODULES_DIR}" "${_jorJuceStampFile}")
    file (MAKE_DIRECTORY "${_staging}")

    foreach (_module IN LISTS JOR_JUCE_MODULES)
        file (COPY "${JOR_JUCE_SOURCE_DIR}/${_module}" DESTINATION "${_staging}")
    endforeach()

    # No fuzz: a JUCE upgrade that moves the code under a patch must fail here and make us look
    # at the patch again, not ship it applied somewhere near.
    foreach (_patch IN LISTS _jorJucePatchesToApply)
        execute_process (COMMAND "${JOR_PATCH}" -p1 --forward --fuzz=0 --batch --no-backup-if-mismatch
                                 -d "${_staging}" -i "${_patch}"
                         RESULT_VARIABLE _result
                         OUTPUT_VARIABLE _output
                         ERROR_VARIABLE _output)

        if (NOT _result EQUAL 0)
            message (FATAL_ERROR "Patching JUCE with ${_patch} failed:\n${_output}")
        endif()
    endforeach()

    file (RENAME "${_staging}" "${JOR_JUCE_MODULES_DIR}")
    file (WRITE "${_jorJuceStampFile}" "${_jorJuceStamp}")
endif()

#===============================================================================
set (_jorJuceSources "")

foreach (_module IN LISTS JOR_JUCE_MODULES)
    list (APPEND _jorJuceSources "${JOR_JUCE_MODULES_DIR}/${_module}/${_module}.cpp")
endforeach()

# On Windows JUCE is built without exceptions (see below). The juce_core sources that work by
# throwing are then left out of the unity file (juce-patches/0004) and built here, each in a file
# of its own and with exceptions, so that a program links only those it references: the
# launcher takes Expression (the GUI's relative coordinates) and DynamicObject, jorpack.exe
# whatever it uses.
set (_jorJuceThrowingSources "")

if (WIN32)
    foreach (_unit "Expression=maths/juce_Expression.cpp"
                   "JSON=javascript/juce_JSON.cpp+containers/juce_DynamicObject.cpp"
                   "Javascript=javascript/juce_Javascript.cpp"
                   "ConsoleApplication=misc/juce_ConsoleApplication.cpp")
        string (REGEX REPLACE "=.*" "" _name "${_unit}")
        string (REGEX REPLACE "^[^=]*=" "" _files "${_unit}")
        string (REPLACE "+" ";" _files "${_files}")
        set (_text "// Made by JuceLibrary.cmake: part of juce_core, built with exceptions.\n#include <juce_core/juce_core.h>\n")

        # Only the console helpers write to std::cout; in any other file <iostream> would bring
        # back the stream library that juce-patches/0002 keeps out. DynamicObject shares JSON's
        # formatter, which writes doubles with String's serialiseDouble.
        if (_name STREQUAL "ConsoleApplication")
            string (APPEND _text "#include <iostream>\n")
        elseif (_name STREQUAL "JSON")
            string (APPEND _text "namespace juce { String serialiseDouble (double); }\n")
        endif()

        foreach (_file IN LISTS _files)
            string (APPEND _text "#include <juce_core/${_file}>\n")
        endforeach()

        set (_source "${JOR_JUCE_DIR}/throwing/juce_core_${_name}.cpp")
        file (CONFIGURE OUTPUT "${_source}" CONTENT "${_text}")
        list (APPEND _jorJuceThrowingSources "${_source}")
    endforeach()
endif()

add_library (jor_juce STATIC ${_jorJuceSources} ${_jorJuceThrowingSources})

target_include_directories (jor_juce SYSTEM PUBLIC "${JOR_JUCE_MODULES_DIR}")
target_compile_features (jor_juce PUBLIC cxx_std_17)

# These must be identical for JUCE and for every file that includes a JUCE header, which is why
# they are PUBLIC. JUCE_DEBUG follows NDEBUG, which the build type sets for everybody alike.
target_compile_definitions (jor_juce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

foreach (_module IN LISTS JOR_JUCE_MODULES)
    target_compile_definitions (jor_juce PUBLIC JUCE_MODULE_AVAILABLE_${_module}=1)
endforeach()

# JUCE is not what we debug and is most of the compile time on a 2-core CI box: no debug info,
# whatever the build type. These follow CMAKE_CXX_FLAGS_<CONFIG> on the command line, so they
# win. In the launcher, JUCE draws one small window and never runs anything hot (the
# extraction is our code and zlib), so there it is optimised for size, in sections that the
# linker drops when nothing uses them.
if (WIN32)
    target_compile_options (jor_juce PRIVATE -Os -g0 -ffunction-sections -fdata-sections)

    # MinGW's linker keeps every function that has unwind information, used or not, and with
    # it whatever it calls, down to libstdc++'s stream and locale library. The launcher neither
    # throws nor catches, so the unity files are built without exceptions or unwind tables.
    set_source_files_properties (${_jorJuceSources} PROPERTIES
                                 COMPILE_OPTIONS "-fno-exceptions;-fno-asynchronous-unwind-tables")
else()
    target_compile_options (jor_juce PRIVATE -O2 -g0)
endif()

if (WIN32)
    # JUCE sets these itself while including <windows.h>; exporting the same values keeps a file
    # that includes <windows.h> before JUCE from seeing a different Windows API (min/max macros,
    # ANSI entry points) and avoids redefinition warnings.
    target_compile_definitions (jor_juce PUBLIC
        NOMINMAX=
        STRICT=1
        WIN32_LEAN_AND_MEAN=1
        UNICODE=1
        _UNICODE=1
        _WIN32_WINNT=0x0601)

    # The gui_basics unity file has more sections than plain COFF objects allow.
    target_compile_options (jor_juce PRIVATE -Wa,-mbig-obj)

    # MinGW ignores JUCE's #pragma comment (lib, ...), so the import libraries are listed here.
    # All are system DLLs; zlib is the static archive found via ZLIB_USE_STATIC_LIBS. Only
    # kernel32, msvcrt (which the toolchain adds) and ntdll (which the launcher links itself)
    # are imported as usual: every other DLL, and every DLL that those import in turn, is
    # loaded on first use, after the launcher has limited the DLL search to System32 (see
    # DelayLoad.cmake and app/DllSearch_windows.cpp).
    target_link_libraries (jor_juce PUBLIC ZLIB::ZLIB uuid kernel32)

    include (DelayLoad)
    jor_delay_load (jor_juce user32 gdi32 advapi32 shell32 ole32 oleaut32 comdlg32 imm32 shlwapi ws2_32 rpcrt4
                             dxgi d2d1 dwrite comctl32 winmm version wininet iphlpapi)
else()
    set (THREADS_PREFER_PTHREAD_FLAG ON)
    find_package (Threads REQUIRED)

    target_link_libraries (jor_juce PUBLIC ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)
endif()

unset (_jorJuceInputs)
unset (_jorJucePatchesToApply)
unset (_jorJuceStamp)
unset (_jorJuceOldStamp)
unset (_jorJuceStampFile)
unset (_jorJuceSources)
unset (_jorJuceThrowingSources)
