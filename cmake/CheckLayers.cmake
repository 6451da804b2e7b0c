# Fails when a source file includes from a directory its layer may not use.
#   cmake -DROOT=<project root> [-DRULES=<layer list>] -P CheckLayers.cmake
# Every directory in the list is scanned (recursively) for lines of the form
#   #include "top/..."
# and "top" must be in that directory's allowed list. Includes without a
# directory part (same-directory headers, generated ones) are not layer edges.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT (the project root) is not set")
endif()
if(NOT RULES)
  set(RULES ${CMAKE_CURRENT_LIST_DIR}/MirdoLayers.cmake)
endif()
include(${RULES})

set(violations 0)
foreach(layer ${MIRDO_LAYERS})
  string(REPLACE "/" "_" key ${layer})
  if(NOT DEFINED MIRDO_ALLOWS_${key})
    message(FATAL_ERROR "CheckLayers: ${layer} has no allowed list (MIRDO_ALLOWS_${key})")
  endif()
  set(allowed ${MIRDO_ALLOWS_${key}})
  file(GLOB_RECURSE files ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.inc)
  foreach(f ${files})
    file(READ ${f} text)
    if(NOT text MATCHES "#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
      continue()
    endif()
    # One list element per line: characters that mean something to CMake
    # lists go first, so line numbers stay true.
    string(REPLACE ";" "_" text "${text}")
    string(REPLACE "[" "_" text "${text}")
    string(REPLACE "]" "_" text "${text}")
    string(REPLACE "\\" "_" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(lineNo 0)
    foreach(line IN LISTS lines)
      math(EXPR lineNo "${lineNo} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/")
        set(top ${CMAKE_MATCH_1})
        if(NOT top IN_LIST allowed)
          file(RELATIVE_PATH rel ${ROOT} ${f})
          message(SEND_ERROR "${rel}:${lineNo}: ${layer} may not include from \"${top}/\" "
                             "(allowed: ${allowed}); layers point one way, see cmake/MirdoLayers.cmake")
          math(EXPR violations "${violations} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "CheckLayers: ${violations} include(s) run against the layer order")
endif()
