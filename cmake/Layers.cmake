# zorvelt_layer(<target> DIRS <folder>... SEES <folder or header>...)
#
# A static library of the .cpp files in the DIRS folders (relative to the source root;
# folders that do not exist are skipped) whose sources see only what SEES names: an
# include view in the build tree holds a link to each of those folders or headers under
# its own relative path, and the view is the library's only include directory of our
# own. The view is private: a library that links this one compiles against its own view. An #include of anything else fails to compile. A quoted include is looked up next
# to the including file first, so a "../" include would step outside the view: such an
# include fails the configure.

# zorvelt_include_view(<name> DIRS <folder>... SEES <folder or header>...)
#
# The include view alone, for targets that are not one library (the tools): made as for a
# layer, its path in ${<name>_VIEW}, the DIRS folders checked for "../" includes.
function(zorvelt_include_view name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "DIRS;SEES")
  set(view ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${view})
  foreach(seen IN LISTS layer_SEES)
    get_filename_component(parent ${view}/${seen} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${seen} ${view}/${seen} SYMBOLIC)
  endforeach()
  foreach(dir IN LISTS layer_DIRS)
    file(GLOB dir_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h
      ${CMAKE_SOURCE_DIR}/${dir}/*.inc)
    foreach(file IN LISTS dir_files)
      file(STRINGS ${file} parent_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
      if(parent_includes)
        message(FATAL_ERROR "${file}: includes must name a folder of the source root, not \"../\"")
      endif()
    endforeach()
  endforeach()
  set(${name}_VIEW ${view} PARENT_SCOPE)
endfunction()

function(zorvelt_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "DIRS;SEES")
  zorvelt_include_view(${target} DIRS ${layer_DIRS} SEES ${layer_SEES})
  set(view ${${target}_VIEW})

  set(sources "")
  foreach(dir IN LISTS layer_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  # The formats' entry points go into the plug-in binaries themselves, not a library.
  list(FILTER sources EXCLUDE REGEX "/module/[A-Za-z0-9]*Entry\\.cpp$")

  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PRIVATE ${view})
  target_compile_options(${target} PRIVATE ${ZORVELT_WARNINGS})
  if(ZORVELT_FUZZ_INSTRUMENT)
    target_compile_options(${target} PRIVATE ${ZORVELT_FUZZ_INSTRUMENT})
    target_link_options(${target} INTERFACE -fsanitize=address,undefined)
  endif()
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
