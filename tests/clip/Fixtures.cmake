# Audio fixtures of the clip suite, written by sox into the build tree when the
# suite is built (sox runs on the build machine, so cross-built suites that run
# under an emulator read the same files).
find_program(ZORVELT_SOX sox)
if(ZORVELT_SOX)
  set(clip_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/work/clip-fixtures)
  add_custom_command(
    OUTPUT ${clip_fixture_dir}/complete
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/clip/make-fixtures.sh ${clip_fixture_dir}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/clip/make-fixtures.sh
    COMMENT "Writing the clip fixtures with sox"
    VERBATIM)
  add_custom_target(clip_fixtures DEPENDS ${clip_fixture_dir}/complete)
  add_dependencies(test_clip clip_fixtures)
else()
  message(WARNING "sox not found: the clip suite's file fixtures are missing (tools/install-deps.sh installs it)")
endif()
