# cmake -DPREFIX=<folder> -DACTION=start|end -P WinePrefix.cmake
#   start: starts a wineserver for the prefix that stays until `end`, makes the prefix if it is
#          missing and gives it Wine's null graphics driver, so that programs can make windows
#          without a display;
#   end:   ends the prefix's wineserver, and with it every program left in it, and removes it.
# Only this prefix's wineserver is touched.
#
# Why the server stays: Debian starts wineserver with -p0, so a server left without a program
# shuts down at once, and closes its socket with any program's connection that it has not taken
# yet: that program dies as it starts ("wine client error:0: recvmsg: Connection reset by peer").
# The tests start and end Wine programs all the time, side by side and one after the other, so
# now and then one starts just as the last other one ended. With one server for the whole run,
# no server ever shuts down beneath a program.
cmake_minimum_required(VERSION 3.25)
if(NOT PREFIX OR NOT ACTION MATCHES "^(start|end)$")
  message(FATAL_ERROR "usage: cmake -DPREFIX=<folder> -DACTION=start|end -P WinePrefix.cmake")
endif()
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")

# run(<name> <command>...): runs the command with its output in the prefix's file
# tarnwick-<name>.log, shown if the command fails. A file, not a pipe: the server keeps its
# standard error open for as long as it runs, as may the programs that Wine starts for the
# prefix (services.exe, explorer.exe, ...), and execute_process would wait for the end of a
# pipe until then. One file for each command, as those programs may go on writing to theirs.
function(run name)
  set(log ${PREFIX}/tarnwick-${name}.log)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result INPUT_FILE /dev/null OUTPUT_FILE ${log} ERROR_FILE ${log})
  if(NOT result EQUAL 0)
    file(READ ${log} output)
    message(FATAL_ERROR "${ARGN} in the Wine prefix ${PREFIX} failed (${result}):\n${output}")
  endif()
endfunction()

if(ACTION STREQUAL "start")
  # A server may be left in the prefix: one that the tests' discovery started and that is on
  # its way out, or one of a run that was stopped before its end. Both fail when no server
  # runs, which is fine.
  set(end_server COMMAND wineserver --kill OUTPUT_QUIET ERROR_QUIET)
  set(wait_for_server COMMAND wineserver --wait OUTPUT_QUIET ERROR_QUIET)
  execute_process(${end_server})
  execute_process(${wait_for_server})
  # For the output files; wineboot fills it.
  file(MAKE_DIRECTORY ${PREFIX})
  run(wineboot wine wineboot --init)
  run(graphics wine reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
  # The desktop program that wineboot started took the graphics driver of before: the one that
  # needs a display, so no program could make a window. It goes with this server, and a new
  # server may only start once this one has gone: it exits with 2 while another one holds the
  # prefix's lock.
  execute_process(${end_server})
  execute_process(${wait_for_server})
  # Returns once the server listens. Debian's wineserver script puts -p0 before our arguments;
  # the last one counts.
  run(server wineserver --persistent)
  # The server's first program has Wine start the prefix's own programs (services.exe,
  # explorer.exe, ...), which then live as long as the server: here, before any test, and
  # with the null graphics driver set.
  run(check wine reg query "HKCU\\Software\\Wine\\Drivers" /v Graphics)
  message(STATUS "Wine prefix ready, its wineserver runs until the prefix ends: ${PREFIX}")
else()
  if(EXISTS ${PREFIX})
    # Both fail when no server runs (the start failed before it, or someone ended it), which
    # is fine. --kill returns before the server has gone; --wait waits until it has.
    execute_process(COMMAND wineserver --kill OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND wineserver --wait OUTPUT_QUIET ERROR_QUIET)
    # What the server said while it ran: it has no other place to say that it failed.
    if(EXISTS ${PREFIX}/tarnwick-server.log)
      file(READ ${PREFIX}/tarnwick-server.log server_output)
      if(NOT server_output STREQUAL "")
        message(WARNING "The wineserver of the Wine prefix ${PREFIX} wrote:\n${server_output}")
      endif()
    endif()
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
