# The layering check and the check that the toolkit-free libraries name
# no toolkit header, on small trees of its own: run as
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch folder> -P layering_test.cmake
# Each case configures a one-line project over a fake src tree and looks
# at what configuring said.

set(cases
  # name | files as path=content, separated by "&" | expected: ok or a text the failure shows
  "an include of a folder below|src/record/a.h=#include \"common/clock.h\"&src/common/clock.h=|ok"
  "an include of its own folder|src/series/a.cpp=  #  include \"series/b.h\"&src/series/b.h=|ok"
  "a quoted path of no project folder|src/common/a.cpp=#include \"prometheus/x.h\"|ok"
  "an include pointing up|src/record/journal.cpp=#include \"series/browser.h\"&src/series/browser.h=|src/record/journal.cpp: #include \"series/browser.h\" reaches into src/series, but src/record may include only itself and common"
  "common including anything else|src/common/a.h=#include \"log/b.h\"&src/log/b.h=|src/common may include only itself and no other folder"
  "a folder without a row|src/extra/a.h=|src/extra has no place in the layering"
  "a toolkit header in the core|src/series/a.h=#include <glibmm/main.h>|src/series/a.h includes a toolkit header"
  "a toolkit header in the metrics|src/metrics/a.cpp=#include \"gtk/gtk.h\"|src/metrics/a.cpp includes a toolkit header"
  "a toolkit header in the shell|src/widgets/a.cpp=#include <gtkmm.h>|ok"
)

foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 files)
  list(GET parts 2 expected)
  set(tree "${WORK_DIR}/layering/${name}")
  file(REMOVE_RECURSE "${tree}")
  string(REPLACE "&" ";" files "${files}")
  foreach(entry IN LISTS files)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} path)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${entry}" ${start} -1 content)
    file(WRITE "${tree}/${path}" "${content}\n")
  endforeach()
  file(WRITE "${tree}/CMakeLists.txt"
       "cmake_minimum_required(VERSION 3.22)\nproject(LayeringCase NONE)\n"
       "include(${SOURCE_DIR}/cmake/layering.cmake)\ntarvelin_check_layering(\${CMAKE_SOURCE_DIR})\n"
       "tarvelin_check_toolkit_free(\${CMAKE_SOURCE_DIR})\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${tree}" -B "${tree}/build"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages; the text is compared without line breaks.
  string(REGEX REPLACE "[ \n]+" " " said "${out} ${err}")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: refused, but it is allowed: ${said}")
    endif()
  else()
    string(FIND "${said}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: expected a failure saying \"${expected}\", got: ${said}")
    endif()
  endif()
endforeach()
