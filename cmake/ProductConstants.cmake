# The facts that the launcher, jorpack, the resource script and the tests must agree on, kept
# here once and written into one generated header, ProductConstants.h, which the target
# jor_product_constants puts on the include path. The resource script includes the header too.

include_guard (GLOBAL)

set (JOR_DEFAULT_TITLE "Jor Setup")
set (JOR_DEFAULT_MESSAGE "Please wait while we prepare to install Jor.")

# The window's texts: string-table block 1, language neutral.
set (JOR_TITLE_STRING_ID 1)
set (JOR_MESSAGE_STRING_ID 2)

# The payload: RT_RCDATA, English (United Kingdom), as the launcher has always shipped it.
set (JOR_PAYLOAD_RESOURCE_NAME "INSTALLERDATA")
set (JOR_PAYLOAD_RESOURCE_TYPE 10)
set (JOR_PAYLOAD_RESOURCE_LANGUAGE 2057)

# Where the payload's chunks lie, beside it with its type and language.
set (JOR_INDEX_RESOURCE_NAME "INSTALLERINDEX")

set (JOR_PACKAGE_FILE_X86 "Jor5_x86.msi")
set (JOR_PACKAGE_FILE_X64 "Jor5_x64.msi")

# VERSIONINFO and the manifest want four numbers; the project gives one to four.
set (_numbers "")
foreach (_part MAJOR MINOR PATCH TWEAK)
    if ("${PROJECT_VERSION_${_part}}" STREQUAL "")
        list (APPEND _numbers 0)
    else()
        list (APPEND _numbers "${PROJECT_VERSION_${_part}}")
    endif()
endforeach()
list (JOIN _numbers "," JOR_VERSION_COMMAS)
list (JOIN _numbers "." JOR_FILE_VERSION)
unset (_numbers)

set (JOR_PRODUCT_CONSTANTS_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file ("${CMAKE_CURRENT_LIST_DIR}/../resources/ProductConstants.h.in"
                "${JOR_PRODUCT_CONSTANTS_DIR}/ProductConstants.h" @ONLY)

add_library (jor_product_constants INTERFACE)
target_include_directories (jor_product_constants INTERFACE "${JOR_PRODUCT_CONSTANTS_DIR}")

# jor_tests_read_product_constants(): the tests of the calling directory find the header
# through JOR_PRODUCT_CONSTANTS (test-lib.sh's product_constant reads it).
function (jor_tests_read_product_constants)
    get_property (tests DIRECTORY PROPERTY TESTS)

    foreach (test IN LISTS tests)
        set_property (TEST ${test} APPEND PROPERTY ENVIRONMENT
                      "JOR_PRODUCT_CONSTANTS=${JOR_PRODUCT_CONSTANTS_DIR}/ProductConstants.h")
    endforeach()
endfunction()
