# Layers the build enforces.
#
# A layer is one library target. Its headers are not reached through the source tree: each is
# linked under <build>/layers/<target>/<path from the project root>, and that folder is the
# target's public include directory. A source therefore finds exactly the headers of its own
# layer and of the layers its target links, so an include that points upwards fails to compile:
#
#   tzm_add_layer(tzm_data STATIC FOLDERS tessamir_core/data LINKS tzm_utilz)
#   -> tessamir_core/data/x.h including "tessamir_core/stores/my_stowbin.h":
#      fatal error: 'tessamir_core/stores/my_stowbin.h' file not found
include_guard(GLOBAL)

# tzm_stage_headers(<target> [PUBLIC|INTERFACE] <headers...>)
# Makes <headers> (absolute, or relative to the current source folder) visible to <target> and
# to every target that links it.
function(tzm_stage_headers target)
  set(scope PUBLIC)
  set(headers ${ARGN})
  if(headers AND "${ARGV1}" MATCHES "^(PUBLIC|INTERFACE)$")
    set(scope "${ARGV1}")
    list(POP_FRONT headers)
  endif()
  set(stage "${PROJECT_BINARY_DIR}/layers/${target}")
  file(MAKE_DIRECTORY "${stage}")
  foreach(header ${headers})
    get_filename_component(abs "${header}" ABSOLUTE)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
    get_filename_component(sub "${stage}/${rel}" DIRECTORY)
    file(MAKE_DIRECTORY "${sub}")
    file(CREATE_LINK "${abs}" "${stage}/${rel}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "${stage}")
endfunction()

# tzm_add_layer(<target> STATIC|INTERFACE FOLDERS <folders...> [EXCLUDE <regex>]
#               [LINKS <targets...>] [PRIVATE_LINKS <targets...>])
# One layer: every .cpp of <folders> (not their subfolders, and not *_test.cpp, *_fuzz.cpp or
# sources matching EXCLUDE) is compiled into <target>; every .h is staged as its public
# interface. Folders are relative to the project root. A folder's new file needs a re-run of
# CMake (the globs are read at configure time; CONFIGURE_DEPENDS re-runs it on a build).
function(tzm_add_layer target kind)
  cmake_parse_arguments(ARG "" "EXCLUDE" "FOLDERS;LINKS;PRIVATE_LINKS" ${ARGN})
  set(stage "${PROJECT_BINARY_DIR}/layers/${target}")
  # A header that moved away must not stay reachable through a link left from an earlier run.
  file(REMOVE_RECURSE "${stage}")
  set(sources "")
  set(headers "")
  foreach(folder ${ARG_FOLDERS})
    file(GLOB cpp CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
    file(GLOB hdr CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h")
    list(FILTER cpp EXCLUDE REGEX "_(test|fuzz|bench)\\.cpp$")
    if(ARG_EXCLUDE)
      list(FILTER cpp EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    list(APPEND sources ${cpp})
    list(APPEND headers ${hdr})
  endforeach()
  if(kind STREQUAL "INTERFACE" OR NOT sources)
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  else()
    add_library(${target} ${kind} ${sources} ${headers})
    set(scope PUBLIC)
  endif()
  tzm_stage_headers(${target} ${scope} ${headers})
  if(ARG_LINKS)
    target_link_libraries(${target} ${scope} ${ARG_LINKS})
  endif()
  if(ARG_PRIVATE_LINKS AND NOT scope STREQUAL "INTERFACE")
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE_LINKS})
  endif()
endfunction()
