# Delay-load import libraries for the DLLs that are not on Windows' KnownDLLs list.
#
#   jor_delay_load (<target> <dll-name>...)
#
# Windows resolves an exe's ordinary imports before its first instruction runs and looks
# for DLLs outside KnownDLLs in the exe's own directory first, which for a setup program
# is a download folder anybody may have written to. Delay-loaded DLLs are loaded on their
# first call instead, after the launcher has limited the DLL search to System32.
#
# MinGW ships plain import libraries only, so the delay-load ones are made here, at
# configure time, from the exports that the plain library lists: nm names them, dlltool
# writes the library, and MinGW's libdelayimp supplies the loader helper.
#
# One trap: ld drops the jump stub of an import-library member that is reached only through
# its __imp_ pointer (a call to a function declared dllimport), and the delay-load pointer
# starts out pointing into that stub, so such a call would jump to 0. After <target> is
# built, the stubs it calls that way are listed in a response file that every exe linking
# <target> passes to ld as -u options, which keeps them.

find_program (JOR_DLLTOOL NAMES ${JOR_MINGW_TRIPLE}-dlltool REQUIRED)
set (JOR_DELAY_LOAD_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/KeepDelayLoadStubs.cmake")

function (jor_delay_load target)
    set (dir "${CMAKE_BINARY_DIR}/delayload")
    file (MAKE_DIRECTORY "${dir}")
    set (defs "")

    foreach (dll IN LISTS ARGN)
        find_library (JOR_IMPORT_LIBRARY_${dll} NAMES ${dll} REQUIRED)
        set (library "${JOR_IMPORT_LIBRARY_${dll}}")
        set (delayLibrary "${dir}/lib${dll}_delay.a")

        execute_process (COMMAND "${CMAKE_NM}" "${library}"
                         OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_VARIABLE errors)

        if (NOT result EQUAL 0)
            message (FATAL_ERROR "${CMAKE_NM} ${library} failed: ${errors}")
        endif()

        # "__imp__VerQueryValueW@16": i386 C names carry a leading underscore after __imp_.
        string (REGEX MATCHALL "[ \t]I __imp__[^\r\n]+" imports "${symbols}")
        set (def "LIBRARY ${dll}.dll\nEXPORTS\n")

        foreach (import IN LISTS imports)
            string (REGEX REPLACE "^[ \t]I __imp__" "" name "${import}")
            string (APPEND def "${name}\n")
        endforeach()

        if (NOT imports)
            message (FATAL_ERROR "no exports found in ${library}")
        endif()

        file (WRITE "${dir}/${dll}.def" "${def}")
        list (APPEND defs "${dir}/${dll}.def")

        # -k drops the @n of stdcall names from the names looked up in the DLL, as the
        # system DLLs export them undecorated.
        execute_process (COMMAND "${JOR_DLLTOOL}" -k -d "${dir}/${dll}.def" -D ${dll}.dll -y "${delayLibrary}"
                         RESULT_VARIABLE result ERROR_VARIABLE errors)

        if (NOT result EQUAL 0)
            message (FATAL_ERROR "${JOR_DLLTOOL} could not make ${delayLibrary}: ${errors}")
        endif()

        target_link_libraries (${target} PUBLIC "${delayLibrary}")
    endforeach()

    target_link_libraries (${target} PUBLIC delayimp)
    set_property (GLOBAL APPEND PROPERTY JOR_DELAY_LOAD_DEFS ${defs})
    jor_keep_delay_load_stubs (${target})
endfunction()

# jor_keep_delay_load_stubs (<static-library>)
#
# Keeps the jump stubs of the delay-loaded functions that <static-library> calls through
# their __imp_ pointers, in every exe that links it. Needed by each library whose own code
# calls a delay-loaded DLL; jor_delay_load does it for the library it is given.
function (jor_keep_delay_load_stubs target)
    get_property (defs GLOBAL PROPERTY JOR_DELAY_LOAD_DEFS)
    set (keep "${CMAKE_BINARY_DIR}/delayload/keep-${target}-stubs.rsp")
    add_custom_command (TARGET ${target} POST_BUILD
                        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DARCHIVE=$<TARGET_FILE:${target}>
                                "-DDEFS=${defs}" -DOUTPUT=${keep} -P "${JOR_DELAY_LOAD_SCRIPT}"
                        VERBATIM)
    target_link_options (${target} INTERFACE "-Wl,@${keep}")
endfunction()
