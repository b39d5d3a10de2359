# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# which provides std::mutex and std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZORVELT_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZORVELT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVELT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVELT_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZORVELT_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZORVELT_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
