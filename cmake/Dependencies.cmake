# Third-party libraries of the plug-in, gathered in one interface target.
add_library(zorvelt_deps INTERFACE)

find_package(Threads REQUIRED)
target_link_libraries(zorvelt_deps INTERFACE Threads::Threads)

if(ZORVELT_STATIC_DEPS_PREFIX)
  # Cross builds link the static libraries built by cmake/build-mingw-deps.sh.
  target_include_directories(zorvelt_deps INTERFACE ${ZORVELT_STATIC_DEPS_PREFIX}/include)
  target_link_libraries(zorvelt_deps INTERFACE
    ${ZORVELT_STATIC_DEPS_PREFIX}/lib/libsoxr.a)
else()
  pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
  target_link_libraries(zorvelt_deps INTERFACE PkgConfig::SOXR)
endif()

if(NOT WIN32)
  target_link_libraries(zorvelt_deps INTERFACE ${CMAKE_DL_LIBS})
endif()
