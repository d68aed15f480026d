# cmake -DCONFIG=<build>/packaging/release-config.cmake -P make-release.cmake
#
# Makes the release files in DIST from the built programs (packaging/CMakeLists.txt writes
# CONFIG): both archives, the .deb (CPack) and SHA256SUMS, all dated EPOCH, then says how big
# the stub is. DIST is made afresh, so it holds these four files and nothing else.

cmake_minimum_required (VERSION 3.25)
include ("${CONFIG}")

find_program (PYTHON3 python3 REQUIRED)
get_filename_component (cmakeDir "${CMAKE_COMMAND}" DIRECTORY)
find_program (CPACK cpack HINTS "${cmakeDir}" REQUIRED)

set (staging "${DIST}.staging")
file (REMOVE_RECURSE "${DIST}" "${staging}")
file (MAKE_DIRECTORY "${DIST}")

function (run)
    execute_process (COMMAND ${ARGN} RESULT_VARIABLE result)

    if (NOT result EQUAL 0)
        list (JOIN ARGN " " command)
        message (FATAL_ERROR "failed (${result}): ${command}")
    endif()
endfunction()

# archive (<name> <suffix> <program>...): DIST/<name>.<suffix>, a folder <name> that holds the
# programs, the documents and licenses/.
function (archive name suffix)
    set (folder "${staging}/${name}")
    file (COPY ${ARGN} ${DOCS} DESTINATION "${folder}")
    file (MAKE_DIRECTORY "${folder}/licenses")

    foreach (licence IN LISTS LICENCES)
        string (REGEX MATCH "^[^=]*" file "${licence}")
        string (REGEX REPLACE "^[^=]*=" "" path "${licence}")
        file (COPY_FILE "${path}" "${folder}/licenses/${file}" ONLY_IF_DIFFERENT)
    endforeach()

    run ("${PYTHON3}" "${ARCHIVER}" "${DIST}/${name}.${suffix}" "${folder}" "${EPOCH}")
endfunction()

file (MAKE_DIRECTORY "${staging}")
archive (jorsetup-${VERSION}-windows zip "${STUB}" "${JORPACK_EXE}")
archive (jorsetup-${VERSION}-linux-x86_64 tar.gz "${JORPACK}" "${STUB}")

# CPack stages the installed files under CPACK_DIR and writes the package there. The folders
# it makes take the caller's umask, which no CPack setting overrides: a umask of 077 would
# make /usr/share/jorsetup unreadable to everyone but root, so it runs under the usual one.
file (REMOVE_RECURSE "${CPACK_DIR}")
run (sh -c "umask 022 && exec \"$@\"" cpack "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${EPOCH}" "${CPACK}"
     --config "${CPACK_CONFIG}" -G DEB)
file (GLOB debs "${CPACK_DIR}/*.deb")
list (LENGTH debs count)

if (NOT count EQUAL 1)
    message (FATAL_ERROR "expected one .deb in ${CPACK_DIR}, found: ${debs}")
endif()

get_filename_component (debName "${debs}" NAME)
file (COPY_FILE "${debs}" "${DIST}/${debName}")
file (REMOVE_RECURSE "${staging}")

file (GLOB releaseFiles RELATIVE "${DIST}" "${DIST}/*")
list (SORT releaseFiles)
set (sums "")

foreach (file IN LISTS releaseFiles)
    file (SHA256 "${DIST}/${file}" hash)
    string (APPEND sums "${hash}  ${file}\n")
endforeach()

file (WRITE "${DIST}/SHA256SUMS" "${sums}")

foreach (file IN LISTS releaseFiles)
    file (SIZE "${DIST}/${file}" size)
    message (STATUS "${DIST}/${file}: ${size} bytes")
endforeach()

file (SIZE "${STUB}" stubSize)
math (EXPR room "${STUB_BUDGET} - ${stubSize}")

if (room LESS 0)
    math (EXPR over "-${room}")
    message (WARNING "JorSetupStub.exe: ${stubSize} bytes, ${over} over its budget of ${STUB_BUDGET}")
else()
    message (STATUS "JorSetupStub.exe: ${stubSize} bytes (budget ${STUB_BUDGET}, ${room} to spare)")
endif()
