# cmake -DPREFIX=<folder> -DACTION=start|end -P WinePrefix.cmake
#   start: starts the prefix's wineserver, kept until the end, makes the Wine prefix if it is
#          missing and gives it Wine's null graphics driver, so that programs can make windows
#          without a display;
#   end:   ends the prefix's wineserver, and with it every program left in it, and removes it.
# Only this prefix's wineserver is touched.
cmake_minimum_required(VERSION 3.25)
if(NOT PREFIX OR NOT ACTION MATCHES "^(start|end)$")
  message(FATAL_ERROR "usage: cmake -DPREFIX=<folder> -DACTION=start|end -P WinePrefix.cmake")
endif()
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")

# The output goes to a file, not a pipe: wineboot starts Wine's services, which inherit it and
# run as long as the prefix's server, and a pipe would stay open, and this script wait, as long.
function(run)
  set(log ${PREFIX}/start.log)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_FILE ${log} ERROR_FILE ${log})
  if(NOT result EQUAL 0)
    file(READ ${log} output)
    message(FATAL_ERROR "${ARGN} in the Wine prefix ${PREFIX} failed (${result}):\n${output}")
  endif()
endfunction()

if(ACTION STREQUAL "start")
  # A wineserver ends 3 seconds after its last program by default, and a program that starts as
  # it ends connects to a server that goes away beneath it: it dies at once with "wine client
  # error:0: recvmsg: Connection reset by peer". The tests start and end Wine programs one after
  # another, and side by side, all the time, so such a moment came now and then; a server kept
  # until the end has none. It puts itself in the background, with the output it was given:
  # a file, as a pipe would stay open while it runs.
  file(MAKE_DIRECTORY ${PREFIX})
  execute_process(COMMAND wineserver --persistent RESULT_VARIABLE result
                  OUTPUT_FILE ${PREFIX}/wineserver.log ERROR_FILE ${PREFIX}/wineserver.log)
  if(NOT result EQUAL 0)
    file(READ ${PREFIX}/wineserver.log output)
    message(FATAL_ERROR "wineserver --persistent in the Wine prefix ${PREFIX} failed (${result}):\n${output}")
  endif()
  run(wine wineboot --init)
  run(wine reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
  message(STATUS "Wine prefix ready: ${PREFIX}")
else()
  if(EXISTS ${PREFIX})
    # Both fail when no server runs (a start that failed, a server ended by hand), which is
    # fine. --kill returns before the server has gone; --wait waits until it has.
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
