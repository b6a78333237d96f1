# cmake -DPREFIX=<folder> -DACTION=start|end -P WinePrefix.cmake
#   start: makes the Wine prefix if it is missing and gives it Wine's null graphics driver, so
#          that programs can make windows without a display;
#   end:   ends the prefix's wineserver, and with it every program left in it, and removes it.
# Only this prefix's wineserver is touched.
cmake_minimum_required(VERSION 3.25)
if(NOT PREFIX OR NOT ACTION MATCHES "^(start|end)$")
  message(FATAL_ERROR "usage: cmake -DPREFIX=<folder> -DACTION=start|end -P WinePrefix.cmake")
endif()
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} in the Wine prefix ${PREFIX} failed (${result}):\n${output}")
  endif()
endfunction()

if(ACTION STREQUAL "start")
  run(wine wineboot --init)
  run(wine reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
  message(STATUS "Wine prefix ready: ${PREFIX}")
else()
  if(EXISTS ${PREFIX})
    # Both fail when no server runs any more (it ends a few seconds after its last program),
    # which is fine. --kill returns before the server has gone; --wait waits until it has.
    execute_process(COMMAND wineserver --kill OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND wineserver --wait OUTPUT_QUIET ERROR_QUIET)
    # The server's socket folder, which Debian's wineserver makes under the temporary folder
    # and names in the prefix, stays behind after the server.
    if(EXISTS ${PREFIX}/wineserver)
      file(READ ${PREFIX}/wineserver server_folder)
      string(STRIP "${server_folder}" server_folder)
      if(server_folder MATCHES "^wine-[A-Za-z0-9]+$")
        if(DEFINED ENV{TMPDIR})
          file(REMOVE_RECURSE $ENV{TMPDIR}/${server_folder})
        else()
          file(REMOVE_RECURSE /tmp/${server_folder})
        endif()
      endif()
    endif()
    file(REMOVE_RECURSE ${PREFIX})
  endif()
  message(STATUS "Wine prefix ended and removed: ${PREFIX}")
endif()
