# Keeps includes running downward: app -> host -> config -> lib, with
# lib/base at the bottom, and no header of the window's toolkits in the back
# end. Includes are written from src/, in either bracket form, so a climb
# with ".." could only dodge these rules and is refused in the back end.
# Run as: cmake -DSOURCE_DIR=<top> -DSTAMP=<file> -P check_layers.cmake
set(rules
  # folder @ an include it must not have @ why
  "src/lib @ [<\"](host|config|app)/ @ the back end sits below the host, the configuration and the program"
  "src/lib @ [<\"]([^\">]*/)?\\.\\./ @ the back end names its includes from src/, without climbing"
  "src/lib @ <(gtk|gdk|glib|gio|gobject|gmodule|webkit|jsc|JavaScriptCore|libsoup|cairo|pango|atk|harfbuzz|X11)[-/.A-Za-z0-9_]* @ the back end links none of the window's toolkits"
  "src/lib/base @ [<\"]lib/(git|package|commands|assets)/ @ the building blocks sit below the rest of the back end"
  "src/config @ [<\"](host|app)/ @ the configuration sits below the host and the program"
  "src/host @ [<\"]app/ @ the host sits below the program")

set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE " @ " ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 pattern)
  list(GET parts 2 reason)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cc"
       "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "#[ \t]*include[ \t]*${pattern}")
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        string(APPEND failures "  ${name}: ${line}  (${reason})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "includes that run against the layers:\n${failures}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
