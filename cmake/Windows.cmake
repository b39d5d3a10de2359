# Windows cross build (mingw-w64): export names of the plug-in DLL, GoogleTest
# built with the cross compiler, and wine as the emulator that runs the test
# programs. Included by the top-level CMakeLists.txt before the tests.

# The two entry points under their plain C names; `main` is the name older
# hosts look for and is the same function.
set(ZORVELT_DEF_FILE ${CMAKE_CURRENT_LIST_DIR}/Zorvelt.def)

if(ZORVELT_TESTS)
  # Debian ships GoogleTest as source (package googletest); build it with the
  # cross compiler. Its targets carry the GTest:: names the suites link.
  set(ZORVELT_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  if(NOT EXISTS ${ZORVELT_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${ZORVELT_GTEST_SOURCE_DIR} (apt-get install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZORVELT_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # find_package(GTest) in tests/ then takes these targets instead of
  # searching the cross root for an installed copy.
  set(gtest_config_dir ${CMAKE_BINARY_DIR}/googletest-config)
  file(WRITE ${gtest_config_dir}/GTestConfig.cmake
    "# Generated: GoogleTest is built inside this project (cmake/Windows.cmake).\n")
  set(GTest_DIR ${gtest_config_dir} CACHE PATH "" FORCE)

  # Test programs run under wine, in a 32-bit prefix inside the build tree.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    find_program(ZORVELT_WINE wine)
    if(ZORVELT_WINE)
      set(ZORVELT_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
      set(ZORVELT_WINE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh --prefix ${ZORVELT_WINEPREFIX})
      set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVELT_WINE_RUNNER} --)
    else()
      message(STATUS "wine not found: the Windows test programs are built but not run")
    endif()
  endif()
endif()

# The DLL check runs on the build machine with the cross objdump, also in a
# build without the test suites.
if(TARGET Zorvelt)
  target_sources(Zorvelt PRIVATE ${ZORVELT_DEF_FILE})
  set_property(TARGET Zorvelt APPEND PROPERTY LINK_DEPENDS ${ZORVELT_DEF_FILE})
  enable_testing()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(pe_format pei-i386)
  else()
    set(pe_format pei-x86-64)
  endif()
  add_test(NAME WindowsDll.ExportsEntryPointsAndImportsSystemDllsOnly
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-windows-dll.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:Zorvelt> ${pe_format})
endif()
