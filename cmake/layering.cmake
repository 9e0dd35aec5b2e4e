# Every folder of src once: the library it is built into, and which
# folders of src it may include headers from besides its own. This is the
# layering the README describes ("How the code is laid out"). An include
# points down or sideways to a part below, never up, so the core builds and
# is tested without the shell, and app, at the top, is the only place that
# sees everything. A folder of src that is missing here fails the check
# too, so a new one is placed before it is used.
#
# The libraries: core (tarvelin_core) and metrics (tarvelin_metrics, apart
# so that only what serves /metrics links prometheus-cpp) build without any
# window toolkit, which configuring checks; gui (tarvelin_gui) is the shell
# on GTK 3 and WebKitGTK.
set(TARVELIN_LIBRARIES core metrics gui)
set(TARVELIN_TOOLKIT_FREE_LIBRARIES core metrics)

macro(tarvelin_folder folder library)
  if(NOT "${library}" IN_LIST TARVELIN_LIBRARIES)
    message(FATAL_ERROR "src/${folder}: no library \"${library}\" (cmake/layering.cmake)")
  endif()
  set(LIBRARY_${folder} ${library})
  set(LAYER_${folder} "${ARGN}")
  list(APPEND TARVELIN_FOLDERS_${library} ${folder})
endmacro()

#               folder       library  may include
tarvelin_folder(common       core)
tarvelin_folder(log          core     common)
tarvelin_folder(record       core     common)
tarvelin_folder(settings     core     common)
tarvelin_folder(navigation   core     common)
tarvelin_folder(history      core     common record)
tarvelin_folder(stats        core     common record)
tarvelin_folder(outage       core     common record)
tarvelin_folder(chart        core     common record outage)
tarvelin_folder(series       core     common log record)
tarvelin_folder(headless     core     common log record series)
tarvelin_folder(alerts       core     common record settings outage series)
tarvelin_folder(report       core     common record history stats outage chart)
tarvelin_folder(metrics      metrics  common record series)
tarvelin_folder(gtk_support  gui      common series)
tarvelin_folder(about        gui      common gtk_support)
tarvelin_folder(chart_drawing gui     common record outage chart)
tarvelin_folder(widgets      gui      common log stats outage chart series gtk_support chart_drawing)
tarvelin_folder(browser      gui      common record navigation series gtk_support)
tarvelin_folder(report_pdf   gui      common record outage chart report chart_drawing)
tarvelin_folder(app          gui      common log record settings navigation history stats outage chart series
                                      headless alerts metrics report gtk_support about chart_drawing widgets browser
                                      report_pdf)

# The .cpp files of the folders that make up library, into out_var. Files
# added later are picked up at the next build.
function(tarvelin_library_sources out_var source_dir library)
  set(sources)
  foreach(folder IN LISTS TARVELIN_FOLDERS_${library})
    file(GLOB folder_sources CONFIGURE_DEPENDS "${source_dir}/src/${folder}/*.cpp")
    list(APPEND sources ${folder_sources})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# Fails configuring, naming the file and the include, where a source or
# header of a toolkit-free library includes a header of a window toolkit,
# GLib or WebKit: the core must build and be tested without a display.
function(tarvelin_check_toolkit_free source_dir)
  foreach(library IN LISTS TARVELIN_TOOLKIT_FREE_LIBRARIES)
    foreach(folder IN LISTS TARVELIN_FOLDERS_${library})
      file(GLOB_RECURSE files "${source_dir}/src/${folder}/*.h" "${source_dir}/src/${folder}/*.cpp")
      foreach(f IN LISTS files)
        file(STRINGS "${f}" toolkit_includes
             REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](gtk|gtkmm|gdk|gdkmm|glib|glibmm|gio|giomm|sigc\\+\\+|webkit|webkit2|JavaScriptCore|jsc|pango|cairo|atk)[/.]")
        if(toolkit_includes)
          message(FATAL_ERROR "${f} includes a toolkit header, but the core must build without one: ${toolkit_includes}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# Fails configuring, naming the file and the include, where a source or
# header under src/<folder> includes "<other>/..." of a folder of src that
# LAYER_<folder> does not name.
function(tarvelin_check_layering source_dir)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${source_dir}/src" "${source_dir}/src/*")
  set(folders)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${source_dir}/src/${entry}")
      list(APPEND folders "${entry}")
    endif()
  endforeach()
  foreach(folder IN LISTS folders)
    if(NOT DEFINED LAYER_${folder})
      message(FATAL_ERROR "src/${folder} has no place in the layering: add its tarvelin_folder() row to "
                          "cmake/layering.cmake, and its row to the README")
    endif()
  endforeach()

  foreach(folder IN LISTS folders)
    set(allowed ${folder} ${LAYER_${folder}})
    file(GLOB_RECURSE files "${source_dir}/src/${folder}/*.h" "${source_dir}/src/${folder}/*.cpp")
    foreach(f IN LISTS files)
      file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/.*" "\\1" included "${line}")
        # Only the project's own folders; other quoted paths are not ours.
        if(NOT DEFINED LAYER_${included} AND NOT IS_DIRECTORY "${source_dir}/src/${included}")
          continue()
        endif()
        if(NOT included IN_LIST allowed)
          string(STRIP "${line}" line)
          file(RELATIVE_PATH shown "${source_dir}" "${f}")
          list(JOIN LAYER_${folder} ", " allowed_text)
          if(allowed_text STREQUAL "")
            set(allowed_text "no other folder")
          endif()
          message(FATAL_ERROR "${shown}: ${line} reaches into src/${included}, but src/${folder} may include "
                              "only itself and ${allowed_text} (cmake/layering.cmake, README \"How the code is laid out\")")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
