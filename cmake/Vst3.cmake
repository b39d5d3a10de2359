# The VST 3 plug-in: the binding's layer (host/vst3/, seeing the framework and the
# platform window's interface) and the bundle hosts load,
#   Zorvelt.vst3/Contents/<arch>-linux/Zorvelt.so       (Linux)
#   Zorvelt.vst3/Contents/<arch>-win/Zorvelt.vst3       (Windows: x86_64-win, x86-win)
#   Zorvelt.vst3/Contents/Resources/                    (nothing needed: images, font inside)
# built from module/Vst3Entry.cpp with the same libraries as the VST 2 binary, self-contained
# in the same way and exporting only the factory and the module's entry and exit.
# Included by the top-level CMakeLists.txt after the VST 2 plug-in.

zorvelt_layer(zorvelt_vst3 DIRS host/vst3
  SEES base contract ${framework_headers} host/platform/PlatformWindow.h host/vst3)
target_link_libraries(zorvelt_vst3 PUBLIC zorvelt_framework)
target_link_libraries(zorvelt_core INTERFACE zorvelt_vst3)

if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/module/Vst3Entry.cpp)
  return()
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(vst3_cpu x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  set(vst3_cpu x86)
else()
  set(vst3_cpu ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(ZORVELT_VST3_BUNDLE ${CMAKE_BINARY_DIR}/vst3/Zorvelt.vst3)
if(WIN32)
  set(vst3_arch_dir ${vst3_cpu}-win)
  set(vst3_suffix .vst3)
else()
  set(vst3_arch_dir ${vst3_cpu}-linux)
  set(vst3_suffix .so)
endif()
file(MAKE_DIRECTORY ${ZORVELT_VST3_BUNDLE}/Contents/Resources)

add_library(Zorvelt_vst3 MODULE ${CMAKE_CURRENT_SOURCE_DIR}/module/Vst3Entry.cpp)
target_link_libraries(Zorvelt_vst3 PRIVATE zorvelt_module zorvelt_vst3)
target_include_directories(Zorvelt_vst3 PRIVATE ${CMAKE_BINARY_DIR}/layers/zorvelt_module
  ${CMAKE_BINARY_DIR}/layers/zorvelt_vst3)
target_compile_options(Zorvelt_vst3 PRIVATE ${ZORVELT_WARNINGS} ${ZORVELT_FUZZ_INSTRUMENT})
set_target_properties(Zorvelt_vst3 PROPERTIES OUTPUT_NAME Zorvelt PREFIX "" SUFFIX ${vst3_suffix}
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${ZORVELT_VST3_BUNDLE}/Contents/${vst3_arch_dir}
  RUNTIME_OUTPUT_DIRECTORY ${ZORVELT_VST3_BUNDLE}/Contents/${vst3_arch_dir})
if(WIN32)
  # The entry points are stdcall: their exported names lose the decoration.
  target_link_options(Zorvelt_vst3 PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
else()
  set(vst3_export_map ${CMAKE_CURRENT_SOURCE_DIR}/cmake/linux-vst3-exports.map)
  set(vst3_resolved_at_link -Wl,--no-undefined)
  if(ZORVELT_FUZZ)
    set(vst3_resolved_at_link "")
  endif()
  target_link_options(Zorvelt_vst3 PRIVATE -static-libstdc++ -static-libgcc ${vst3_resolved_at_link}
    -Wl,--version-script=${vst3_export_map} -Wl,--as-needed)
  set_target_properties(Zorvelt_vst3 PROPERTIES LINK_DEPENDS ${vst3_export_map})
endif()

# cmake --install: the bundle into lib/vst3/ (a Windows build adds its own architecture's
# folder to the same bundle).
install(DIRECTORY ${ZORVELT_VST3_BUNDLE} DESTINATION lib/vst3)

if(NOT ZORVELT_FUZZ)
  enable_testing()
  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(vst3_pe_format pei-i386)
    else()
      set(vst3_pe_format pei-x86-64)
    endif()
    add_test(NAME WindowsDll.Vst3ExportsEntryPointsAndImportsSystemDllsOnly
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-windows-dll.sh --exports "GetPluginFactory InitDll ExitDll"
        ${CMAKE_OBJDUMP} $<TARGET_FILE:Zorvelt_vst3> ${vst3_pe_format})
  else()
    set(vst3_extra_needed "")
    if("${CMAKE_CXX_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS}" MATCHES "-fsanitize=")
      set(vst3_extra_needed "^lib(asan|ubsan|tsan|lsan)\\.so\\.[0-9]+$")
    endif()
    add_test(NAME LinuxPlugin.Vst3NeedsSystemLibrariesOnlyAndExportsEntryPoints
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-linux-so.sh --exports "GetPluginFactory ModuleEntry ModuleExit"
        ${CMAKE_READELF} $<TARGET_FILE:Zorvelt_vst3> ${vst3_extra_needed})
  endif()
endif()
