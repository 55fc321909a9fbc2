# Holds the folders of a source tree to their layers.
#
#   cmake -DSRC=<source folder> -DLAYERS=<layer list> -P tools/check-layers.cmake
#
# The layer list names the folders of SRC, one layer a line, the lowest first; several folders
# on one line share a layer; "#" starts a comment. Every #include "..." of the tree's C and C++
# files is read: one whose first path element is a folder of SRC must name the file's own folder
# or a folder of a lower layer. Includes of anything else (the test fixtures of tests/, generated
# headers of other names) and files directly in SRC (the program's entry) are not held to layers.
# Every offending include is reported as "src/<file>: #include "<path>": <why>", then the script
# fails; so are a folder missing from the list and a listed folder that does not exist.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SRC OR NOT DEFINED LAYERS)
  message(FATAL_ERROR "usage: cmake -DSRC=<source folder> -DLAYERS=<layer list> -P check-layers.cmake")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)
get_filename_component(shown "${SRC}" NAME)  # files are named from the source folder on: src/db/...
set(problems 0)

file(STRINGS "${LAYERS}" lines)
set(rank 0)
set(listed)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  math(EXPR rank "${rank} + 1")
  string(REGEX REPLACE "[ \t]+" ";" folders "${line}")
  foreach(folder IN LISTS folders)
    if(DEFINED layer_of_${folder})
      message("${LAYERS}: ${folder} is listed twice")
      math(EXPR problems "${problems} + 1")
    endif()
    set(layer_of_${folder} ${rank})
    list(APPEND listed ${folder})
  endforeach()
endforeach()

file(GLOB entries RELATIVE "${SRC}" "${SRC}/*")
set(present)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SRC}/${entry}")
    list(APPEND present ${entry})
    if(NOT DEFINED layer_of_${entry})
      message("${shown}/${entry}: the folder has no layer in ${LAYERS}")
      math(EXPR problems "${problems} + 1")
    endif()
  endif()
endforeach()
foreach(folder IN LISTS listed)
  if(NOT folder IN_LIST present)
    message("${LAYERS}: ${folder} is not a folder of ${shown}")
    math(EXPR problems "${problems} + 1")
  endif()
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.cpp" "${SRC}/*.hpp" "${SRC}/*.h" "${SRC}/*.c")
list(SORT sources)
foreach(source IN LISTS sources)
  string(FIND "${source}" "/" slash)
  if(slash EQUAL -1)
    continue()
  endif()
  string(SUBSTRING "${source}" 0 ${slash} own)
  if(NOT DEFINED layer_of_${own})
    continue()  # already reported as a folder without a layer
  endif()
  file(STRINGS "${SRC}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${include}")
    string(FIND "${path}" "/" slash)
    if(slash EQUAL -1)
      continue()  # beside the file itself
    endif()
    string(SUBSTRING "${path}" 0 ${slash} target)
    if(target STREQUAL own OR NOT DEFINED layer_of_${target})
      continue()
    endif()
    if(NOT layer_of_${target} LESS layer_of_${own})
      if(layer_of_${target} EQUAL layer_of_${own})
        set(why "${target} shares the layer of ${own}")
      else()
        set(why "${target} is above ${own}")
      endif()
      message("${shown}/${source}: #include \"${path}\": ${why}")
      math(EXPR problems "${problems} + 1")
    endif()
  endforeach()
endforeach()

if(problems GREATER 0)
  message(FATAL_ERROR "${problems} layering problem(s); the layers are listed in ${LAYERS}")
endif()
