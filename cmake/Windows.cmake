# Windows cross build (mingw-w64): GoogleTest built with the cross compiler,
# wine as the emulator that runs the test programs, and the check of what the
# plug-in DLL exports and imports. Included by the top-level CMakeLists.txt
# before the tools and the tests.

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

  # Test programs run under wine, in a prefix inside the build tree: a 32-bit
  # one for the 32-bit build, as on a 32-bit Windows host.
  find_program(ZORVELT_WINE wine)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(wine_arch win32)
  else()
    set(wine_arch win64)
    find_program(ZORVELT_WINE64_LOADER wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
    if(NOT ZORVELT_WINE64_LOADER)
      set(ZORVELT_WINE OFF)
    endif()
  endif()
  if(ZORVELT_WINE)
    set(ZORVELT_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
    set(ZORVELT_WINE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh
      --prefix ${ZORVELT_WINEPREFIX} --arch ${wine_arch})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZORVELT_WINE_RUNNER} --)
  else()
    message(STATUS "wine for ${wine_arch} not found: the Windows test programs are built but not run")
  endif()
endif()

# The DLL check runs on the build machine with the cross objdump, also in a
# build without the test suites.
if(TARGET Zorvelt)
  enable_testing()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(pe_format pei-i386)
  else()
    set(pe_format pei-x86-64)
  endif()
  add_test(NAME WindowsDll.ExportsEntryPointsAndImportsSystemDllsOnly
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-windows-dll.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:Zorvelt> ${pe_format})
endif()

# The same scenarios rendered by this build under wine and by the Linux build
# (zorvelt + Zorvelt.so in ZORVELT_LINUX_BUILD_DIR, built first: CI builds the
# release preset before the Windows ones) agree within 1e-9. The two builds
# differ in their C library (mingw computes sin and cos with x87 instructions)
# and in their libsoxr build: differences of 1e-12 and below are rounding;
# anything wrong in the program (a frame or a random draw out of step, a
# parameter mapped differently) shows as differences of 1e-3 and more.
set(ZORVELT_LINUX_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/release CACHE PATH
  "Linux build whose renders the Windows build is compared with")
# The zorvelt tool is defined later (tools/): add the tests once the top-level
# directory is done.
function(zorvelt_add_render_comparisons)
  if(NOT (TARGET zorvelt AND ZORVELT_TESTS AND ZORVELT_WINE_RUNNER))
    return()
  endif()
  set(scenarios
    FourTimesSlower "--slowdown 4 --seconds 3"
    ResampledToThreeVoicesPitchedUp "--sample-rate 48000 --slowdown 10 --voices 1,2,3 --pitch 3.5 --seconds 3"
    PureReverseOddBlocks "--pure --reverse --slowdown 2.5 --block 333 --seconds 3"
    TransientSlideBlurredBackAndForth "--slowdown 200 --transient-slowdown 2 --blur 50 --bounce --seconds 3"
    ExtremeRangeAt22050 "--slowdown 1e6 --sample-rate 22050 --seconds 2")
  while(scenarios)
    list(POP_FRONT scenarios name options)
    separate_arguments(options UNIX_COMMAND "${options}")
    add_test(NAME WindowsRender.MatchesLinux/${name}
      COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/compare-render.sh
        ${ZORVELT_LINUX_BUILD_DIR}/bin/zorvelt ${CMAKE_BINARY_DIR}/render-compare/${name} 1e-9
        ${ZORVELT_WINE_RUNNER} -- $<TARGET_FILE:zorvelt> -- ${options})
    set_tests_properties(WindowsRender.MatchesLinux/${name} PROPERTIES SKIP_RETURN_CODE 77)
  endwhile()
endfunction()
cmake_language(DEFER CALL zorvelt_add_render_comparisons)
