# Same commit, same bytes: what the release build adds so that two builds of one commit, in
# any two folders, make identical programs (packaging/check-reproducible.sh checks it).
#
#   JOR_SOURCE_DATE_EPOCH  the build's date: $SOURCE_DATE_EPOCH, else the commit's, else
#                          1980-01-01 (the earliest date a zip archive can hold)
#
# - no build paths: __FILE__ and any debug information name files relative to the source
#   and build trees, whose absolute paths differ between machines;
# - no dates: GCC takes __DATE__ and __TIME__ from SOURCE_DATE_EPOCH, so every compiler is
#   started with it; and a Windows program's header gets no link time.

include_guard (GLOBAL)

if (NOT DEFINED JOR_SOURCE_DATE_EPOCH)
    set (JOR_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")

    if (JOR_SOURCE_DATE_EPOCH STREQUAL "")
        execute_process (COMMAND git log -1 --format=%ct
                         WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                         OUTPUT_VARIABLE JOR_SOURCE_DATE_EPOCH
                         OUTPUT_STRIP_TRAILING_WHITESPACE
                         ERROR_QUIET)
    endif()

    if (NOT JOR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
        set (JOR_SOURCE_DATE_EPOCH 315532800)
    endif()
endif()

message (STATUS "Reproducible build, dated ${JOR_SOURCE_DATE_EPOCH} (SOURCE_DATE_EPOCH)")

# The later map wins where both match, and the build tree may lie inside the source tree.
add_compile_options ("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=build")

foreach (_language C CXX)
    set (CMAKE_${_language}_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${JOR_SOURCE_DATE_EPOCH}")
endforeach()

if (WIN32)
    add_link_options (-Wl,--no-insert-timestamp)
endif()
