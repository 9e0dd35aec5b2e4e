# Which folders of src each folder may include headers from, besides its
# own: the layering the README describes ("How the code is laid out"). An
# include points down or sideways to a part below, never up, so the core
# builds and is tested without the shell, and app, at the top, is the only
# place that sees everything. A folder of src that is missing here fails
# the check too, so a new one is placed before it is used.

# Core: no window toolkit.
set(LAYER_common     "")
set(LAYER_log        common)
set(LAYER_record     common)
set(LAYER_settings   common)
set(LAYER_navigation common)
set(LAYER_history    common record)
set(LAYER_stats      common record)
set(LAYER_outage     common record)
set(LAYER_chart      common record outage)
set(LAYER_series     common log record)
set(LAYER_headless   common log record series)
set(LAYER_alerts     common record settings outage series)
set(LAYER_report     common record history stats outage chart headless)
# Beside the core: the Prometheus metrics.
set(LAYER_metrics    common record series)
# Shell: GTK 3 and WebKitGTK.
set(LAYER_gtk_support common series)
set(LAYER_about       common gtk_support)
set(LAYER_widgets     common log stats outage chart series gtk_support)
set(LAYER_browser     common record navigation series gtk_support)
set(LAYER_report_pdf  common record outage chart report widgets)
set(LAYER_app         common log record settings navigation history stats outage chart series headless alerts metrics
                      report gtk_support about widgets browser report_pdf)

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
      message(FATAL_ERROR "src/${folder} has no place in the layering: add LAYER_${folder} to "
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
