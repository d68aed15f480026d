# Cross build for 32-bit Windows with MinGW-w64. The -posix thread model is required:
# JUCE 7 uses std::mutex and std::condition_variable, which the win32 model lacks.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR i686)

set (JOR_MINGW_TRIPLE i686-w64-mingw32)
set (CMAKE_C_COMPILER   ${JOR_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${JOR_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER  ${JOR_MINGW_TRIPLE}-windres)
set (CMAKE_OBJDUMP      ${JOR_MINGW_TRIPLE}-objdump)
set (CMAKE_STRIP        ${JOR_MINGW_TRIPLE}-strip)

set (CMAKE_FIND_ROOT_PATH /usr/${JOR_MINGW_TRIPLE})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained exe: no libgcc, libstdc++ or winpthread DLLs beside it.
set (CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
