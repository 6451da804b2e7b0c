# The layer checker must fail on an include that runs back up, naming the file
# and line, and stay quiet on includes the order allows. Each case builds a
# small tree in a scratch directory and runs the checker over it with the
# project's real layer list.
#   cmake -DCHECKER=<CheckLayers.cmake> -DWORK=<scratch dir> -P layercheck.cmake
cmake_minimum_required(VERSION 3.25)

# case name | file under the tree | its text | expected: "ok" or the error text
set(cases
  "comm_may_not_reach_fwup|src/comm/uBad.cpp|#include \"comm/uBad.h\"\n\n#include \"fwup/uFwUpSvr.h\"\n|src/comm/uBad.cpp:3: src/comm may not include from \"fwup/\""
  "comm_may_not_reach_catalog|src/comm/uBad.h|#pragma once\n#include \"catalog/uDmDatabase.h\"\n|src/comm/uBad.h:2: src/comm may not include from \"catalog/\""
  "platform_is_a_leaf|src/platform/x.cpp|// runs a command\n#include \"platform/x.h\"\n#include \"support/uProFun.h\"\n|src/platform/x.cpp:3: src/platform may not include from \"support/\""
  "model_is_a_leaf|src/model/m.h|#include \"i18n/uLanguageRes.h\"\n|src/model/m.h:1: src/model may not include from \"i18n/\""
  "engine_never_includes_app|src/fwup/f.cpp|#include \"app/uMain.h\"\n|src/fwup/f.cpp:1: src/fwup may not include from \"app/\""
  "cli_never_includes_app|cli/c.cpp|#include \"comm/uTRX.h\"\n  #  include \"app/uDevList.h\"\n|cli/c.cpp:2: cli may not include from \"app/\""
  "semicolons_keep_line_numbers|src/support/s.cpp|int a = 1<SEMI>\nint b<LB>2<RB> = {1, 2}<SEMI> // <LB>\n\n#include \"comm/uDevice.h\"\n|src/support/s.cpp:4: src/support may not include from \"comm/\""
  "allowed_includes_pass|src/app/a.cpp|#include \"app/a.h\"\n#include \"comm/uTRX.h\"\n#include \"fwup/uFwUpSvr.h\"\n#include \"catalog/uDmDatabase.h\"\n#include \"mirdo_version.h\"\n#include <QWidget>\n|ok"
  "same_directory_includes_pass|src/model/uOrder.cpp|#include \"uOrder.h\"\n#include \"model/uParam.h\"\n|ok"
)

set(failures 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 text)
  list(GET parts 3 expect)
  string(REPLACE "\\n" "\n" text "${text}")
  string(REPLACE "<SEMI>" ";" text "${text}")
  string(REPLACE "<LB>" "[" text "${text}")
  string(REPLACE "<RB>" "]" text "${text}")
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  get_filename_component(dir ${tree}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${tree}/${file} "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
  if(expect STREQUAL "ok")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: the checker refused an allowed tree: ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${err}" "${expect}" at)
    if(rc EQUAL 0)
      message(SEND_ERROR "${name}: the checker passed a bad include")
      math(EXPR failures "${failures} + 1")
    elseif(at LESS 0)
      message(SEND_ERROR "${name}: expected \"${expect}\" in: ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer checker case(s) failed")
endif()
message(STATUS "layer checker: all cases behave")
