# cmake -DNM=nm -DARCHIVE=lib.a -DDEFS="a.def;b.def" -DOUTPUT=keep.rsp -P KeepDelayLoadStubs.cmake
#
# Writes an ld response file with "-u _Name@n" for every function of the delay-loaded DLLs
# (their .def files) that ARCHIVE calls through an __imp_ pointer (see DelayLoad.cmake).

cmake_minimum_required (VERSION 3.25)

execute_process (COMMAND "${NM}" "${ARCHIVE}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)

if (NOT result EQUAL 0)
    message (FATAL_ERROR "${NM} ${ARCHIVE} failed")
endif()

set (exports "")

foreach (def IN LISTS DEFS)
    file (STRINGS "${def}" lines)
    list (APPEND exports ${lines})
endforeach()

string (REGEX MATCHALL "U __imp__[^\r\n]+" calls "${symbols}")
list (REMOVE_DUPLICATES calls)
set (keep "")

foreach (call IN LISTS calls)
    string (REGEX REPLACE "^U __imp__" "" name "${call}")

    if (name IN_LIST exports)
        string (APPEND keep "-u _${name}\n")
    endif()
endforeach()

# Rewritten only when it changes, so that an unchanged list relinks nothing.
if (EXISTS "${OUTPUT}")
    file (READ "${OUTPUT}" old)
endif()

if (NOT EXISTS "${OUTPUT}" OR NOT "${old}" STREQUAL "${keep}")
    file (WRITE "${OUTPUT}" "${keep}")
endif()
