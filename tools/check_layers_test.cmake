# Runs check_layers.cmake over small source trees, one include each, and
# fails unless every include that runs against the layers fails the check
# and the allowed ones pass.
# Run as: cmake -DCHECK=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake

# folder | include line | whether the check must refuse it
set(cases
  "src/lib/package|#include <gtk/gtk.h>|refused"
  "src/lib/package|#include <gobject/gobject.h>|refused"
  "src/lib/package|#include <cairo.h>|refused"
  "src/lib/package|#include <pango/pango.h>|refused"
  "src/lib/package|#include <glib.h>|refused"
  "src/lib/package|#include <webkit2/webkit2.h>|refused"
  "src/lib/package|#include \"../../host/log.h\"|refused"
  "src/lib/package|#include \"lib/../host/log.h\"|refused"
  "src/lib/package|#include <host/log.h>|refused"
  "src/lib/package|#include \"config/url.h\"|refused"
  "src/lib/base|#include \"lib/package/zip_writer.h\"|refused"
  "src/host|#include \"app/run.h\"|refused"
  "src/config|#include <host/log.h>|refused"
  "src/lib/package|#include \"lib/base/unique_fd.h\"|allowed"
  "src/lib/package|#include <atomic>|allowed"
  "src/lib/package|#include <nlohmann/json.hpp>|allowed"
  "src/host|#include <gtk/gtk.h>|allowed"
  "src/host|#include \"config/url.h\"|allowed")

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 folder)
  list(GET parts 1 line)
  list(GET parts 2 expected)
  math(EXPR index "${index} + 1")
  set(tree "${WORK}/case${index}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/${folder}/probe.cc" "${line}\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -P "${CHECK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "refused")
    if(status EQUAL 0 OR NOT output MATCHES "${folder}/probe.cc")
      string(APPEND failures "  ${folder}: ${line} was not refused\n")
    endif()
  elseif(NOT status EQUAL 0)
    string(APPEND failures "  ${folder}: ${line} was refused:\n${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")

if(failures)
  message(FATAL_ERROR "the layer check judged these wrongly:\n${failures}")
endif()
