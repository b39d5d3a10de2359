# Third-party libraries of the plug-in, gathered in one interface target; and
# zorvelt_sndfile, which only the zorvelt tool links (it writes the WAV files).
add_library(zorvelt_deps INTERFACE)

find_package(Threads REQUIRED)
target_link_libraries(zorvelt_deps INTERFACE Threads::Threads)

if(ZORVELT_STATIC_DEPS_PREFIX)
  # Cross builds link the static libraries that cmake/build-mingw-deps.sh
  # builds from Debian's source packages; the first configure builds them.
  # The script returns at once when every library is already built.
  set(deps_prefix ${ZORVELT_STATIC_DEPS_PREFIX})
  if(NOT ZORVELT_MINGW_TRIPLE)
    message(FATAL_ERROR "ZORVELT_STATIC_DEPS_PREFIX needs a mingw toolchain file (cmake --preset win32)")
  endif()
  execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build-mingw-deps.sh ${ZORVELT_MINGW_TRIPLE} ${deps_prefix}
    RESULT_VARIABLE deps_result)
  if(NOT deps_result EQUAL 0)
    message(FATAL_ERROR "cmake/build-mingw-deps.sh failed (${deps_result})")
  endif()

  # zlib is Debian's libz-mingw-w64-dev; take its static archive, not the import library.
  find_library(ZORVELT_ZLIB_STATIC NAMES libz.a REQUIRED)
  set(static_libs
    z ${ZORVELT_ZLIB_STATIC}
    png ${deps_prefix}/lib/libpng16.a
    freetype ${deps_prefix}/lib/libfreetype.a
    soxr ${deps_prefix}/lib/libsoxr.a
    sndfile ${deps_prefix}/lib/libsndfile.a)
  while(static_libs)
    list(POP_FRONT static_libs name path)
    add_library(zorvelt_static_${name} STATIC IMPORTED)
    set_target_properties(zorvelt_static_${name} PROPERTIES IMPORTED_LOCATION ${path})
  endwhile()
  set_target_properties(zorvelt_static_png PROPERTIES INTERFACE_LINK_LIBRARIES zorvelt_static_z)
  target_include_directories(zorvelt_deps INTERFACE
    ${deps_prefix}/include ${deps_prefix}/include/freetype2)
  target_link_libraries(zorvelt_deps INTERFACE
    zorvelt_static_soxr zorvelt_static_png zorvelt_static_freetype zorvelt_static_z)
  set_target_properties(zorvelt_static_sndfile PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include)
  add_library(zorvelt_sndfile ALIAS zorvelt_static_sndfile)
else()
  pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
  pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
  pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
  target_link_libraries(zorvelt_deps INTERFACE
    PkgConfig::SOXR PkgConfig::PNG PkgConfig::FREETYPE PkgConfig::ZLIB)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  add_library(zorvelt_sndfile ALIAS PkgConfig::SNDFILE)
endif()

if(NOT WIN32)
  target_link_libraries(zorvelt_deps INTERFACE ${CMAKE_DL_LIBS} m)
endif()
