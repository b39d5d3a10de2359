# Third-party libraries of the plug-in, gathered in one interface target; and
# zorvelt_sndfile, which only the zorvelt tool links (it writes the WAV files).
#
# The plug-in links soxr, libpng, zlib and FreeType statically, built from
# Debian's source packages by cmake/build-static-deps.sh on the first configure:
# for mingw-w64 in the Windows builds, as position-independent code in the Linux
# ones (Debian's own archives are not, and its shared libraries would be run-time
# dependencies of Zorvelt.so). The script returns at once when every library is
# already built. The test suites link the same libraries through zorvelt_core.
add_library(zorvelt_deps INTERFACE)

find_package(Threads REQUIRED)
target_link_libraries(zorvelt_deps INTERFACE Threads::Threads)

if(ZORVELT_MINGW_TRIPLE)
  set(deps_triple ${ZORVELT_MINGW_TRIPLE})
  if(NOT ZORVELT_STATIC_DEPS_PREFIX)
    message(FATAL_ERROR "the Windows builds need ZORVELT_STATIC_DEPS_PREFIX (cmake --preset win32)")
  endif()
else()
  set(deps_triple ${CMAKE_LIBRARY_ARCHITECTURE})
  if(NOT deps_triple)
    set(deps_triple ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
  endif()
  # One cache for every Linux build of this source tree, beside build/mingw-deps.
  set(ZORVELT_STATIC_DEPS_PREFIX ${CMAKE_SOURCE_DIR}/build/linux-deps/${deps_triple} CACHE PATH
    "Where cmake/build-static-deps.sh installs the static libraries the plug-in links")
endif()
set(deps_prefix ${ZORVELT_STATIC_DEPS_PREFIX})
execute_process(
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build-static-deps.sh ${deps_triple} ${deps_prefix}
  RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0)
  message(FATAL_ERROR "cmake/build-static-deps.sh failed (${deps_result})")
endif()

if(ZORVELT_MINGW_TRIPLE)
  # zlib is Debian's libz-mingw-w64-dev; take its static archive, not the import library.
  find_library(ZORVELT_ZLIB_STATIC NAMES libz.a REQUIRED)
else()
  set(ZORVELT_ZLIB_STATIC ${deps_prefix}/lib/libz.a)
endif()
set(static_libs
  z ${ZORVELT_ZLIB_STATIC}
  png ${deps_prefix}/lib/libpng16.a
  freetype ${deps_prefix}/lib/libfreetype.a
  soxr ${deps_prefix}/lib/libsoxr.a)
while(static_libs)
  list(POP_FRONT static_libs name path)
  add_library(zorvelt_static_${name} STATIC IMPORTED)
  set_target_properties(zorvelt_static_${name} PROPERTIES IMPORTED_LOCATION ${path})
endwhile()
set_target_properties(zorvelt_static_png zorvelt_static_freetype PROPERTIES
  INTERFACE_LINK_LIBRARIES zorvelt_static_z)
target_include_directories(zorvelt_deps INTERFACE
  ${deps_prefix}/include ${deps_prefix}/include/freetype2)
target_link_libraries(zorvelt_deps INTERFACE
  zorvelt_static_soxr zorvelt_static_png zorvelt_static_freetype zorvelt_static_z)

if(ZORVELT_MINGW_TRIPLE)
  add_library(zorvelt_sndfile STATIC IMPORTED)
  set_target_properties(zorvelt_sndfile PROPERTIES
    IMPORTED_LOCATION ${deps_prefix}/lib/libsndfile.a
    INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include)
else()
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  add_library(zorvelt_sndfile ALIAS PkgConfig::SNDFILE)
  target_link_libraries(zorvelt_deps INTERFACE ${CMAKE_DL_LIBS} m)
endif()

# The editor's platform window. Linux: Xlib and its MIT-SHM extension (libXext), linked
# dynamically (every desktop has them); libdbus-1 only for its header: the file chooser
# portal loads the library at run time. Windows: the system's DLLs.
add_library(zorvelt_window_deps INTERFACE)
if(WIN32)
  target_link_libraries(zorvelt_window_deps INTERFACE user32 gdi32 comdlg32 shell32 comctl32)
else()
  pkg_check_modules(ZORVELT_X11 REQUIRED IMPORTED_TARGET x11 xext)
  pkg_check_modules(ZORVELT_DBUS_HEADERS REQUIRED dbus-1)
  target_link_libraries(zorvelt_window_deps INTERFACE PkgConfig::ZORVELT_X11)
  target_include_directories(zorvelt_window_deps SYSTEM INTERFACE ${ZORVELT_DBUS_HEADERS_INCLUDE_DIRS})
endif()
