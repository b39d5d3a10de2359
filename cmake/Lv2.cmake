# The LV2 build (Linux): the binding layer (host/lv2/), the plug-in binary with its editor
# (module/Lv2Entry.cpp, the same libraries as Zorvelt.so) in the bundle
# build/<preset>/lv2/Zorvelt.lv2/, the bundle's Turtle written from an instance at build
# time, and its installation to lib/lv2/.
pkg_check_modules(ZORVELT_LV2 REQUIRED IMPORTED_TARGET lv2)

zorvelt_layer(zorvelt_lv2 DIRS host/lv2 SEES base contract ${framework_headers} host/lv2)
target_link_libraries(zorvelt_lv2 PUBLIC zorvelt_framework PkgConfig::ZORVELT_LV2)

set(ZORVELT_LV2_BUNDLE ${CMAKE_BINARY_DIR}/lv2/Zorvelt.lv2)
set(lv2_exports ${CMAKE_CURRENT_SOURCE_DIR}/cmake/lv2-exports.map)
add_library(Zorvelt_lv2 MODULE ${CMAKE_CURRENT_SOURCE_DIR}/module/Lv2Entry.cpp)
target_link_libraries(Zorvelt_lv2 PRIVATE zorvelt_module zorvelt_lv2)
target_include_directories(Zorvelt_lv2 PRIVATE ${CMAKE_BINARY_DIR}/layers/zorvelt_module)
target_compile_options(Zorvelt_lv2 PRIVATE ${ZORVELT_WARNINGS})
set_target_properties(Zorvelt_lv2 PROPERTIES OUTPUT_NAME Zorvelt PREFIX "" CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${ZORVELT_LV2_BUNDLE} LINK_DEPENDS ${lv2_exports})
# One file that loads in any host, as Zorvelt.so: the C++ run-time inside, every symbol
# resolved at link time, only the two descriptor functions exported.
target_link_options(Zorvelt_lv2 PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined
  -Wl,--version-script=${lv2_exports} -Wl,--as-needed)

# The description: manifest.ttl, Zorvelt.ttl (ports, editor) and presets.ttl.
add_executable(zorvelt_lv2_bundle ${CMAKE_CURRENT_SOURCE_DIR}/module/lv2-bundle/WriteLv2Bundle.cpp)
target_link_libraries(zorvelt_lv2_bundle PRIVATE zorvelt_module zorvelt_lv2)
target_include_directories(zorvelt_lv2_bundle PRIVATE ${CMAKE_BINARY_DIR}/layers/zorvelt_module)
target_compile_options(zorvelt_lv2_bundle PRIVATE ${ZORVELT_WARNINGS})
set(ZORVELT_LV2_TTL ${ZORVELT_LV2_BUNDLE}/manifest.ttl ${ZORVELT_LV2_BUNDLE}/Zorvelt.ttl
  ${ZORVELT_LV2_BUNDLE}/presets.ttl)
add_custom_command(OUTPUT ${ZORVELT_LV2_TTL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZORVELT_LV2_BUNDLE}
  COMMAND zorvelt_lv2_bundle ${ZORVELT_LV2_BUNDLE}
  DEPENDS zorvelt_lv2_bundle
  COMMENT "Describing the LV2 bundle" VERBATIM)
add_custom_target(zorvelt_lv2_ttl ALL DEPENDS ${ZORVELT_LV2_TTL})
add_dependencies(Zorvelt_lv2 zorvelt_lv2_ttl)

install(TARGETS Zorvelt_lv2 LIBRARY DESTINATION lib/lv2/Zorvelt.lv2)
install(FILES ${ZORVELT_LV2_TTL} DESTINATION lib/lv2/Zorvelt.lv2)

enable_testing()
set(extra_needed "")
if("${CMAKE_CXX_FLAGS} ${CMAKE_MODULE_LINKER_FLAGS}" MATCHES "-fsanitize=")
  set(extra_needed "^lib(asan|ubsan|tsan|lsan)\\.so\\.[0-9]+$")
endif()
add_test(NAME Lv2Plugin.NeedsSystemLibrariesOnlyAndExportsDescriptors
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check-linux-so.sh --exports "lv2_descriptor lv2ui_descriptor"
    ${CMAKE_READELF} $<TARGET_FILE:Zorvelt_lv2>
    ${extra_needed})
