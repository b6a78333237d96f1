# The Windows build's tests run under Wine (the toolchain's emulator), in a Wine prefix of this
# build tree's own under the temporary folder, so that they never touch the user's ~/.wine nor
# share a wineserver with another build. Every test requires the fixture wine_prefix: its
# setup test readies the prefix, its cleanup test ends the prefix's wineserver and removes it.

if(DEFINED ENV{TMPDIR})
  set(_temporary $ENV{TMPDIR})
else()
  set(_temporary /tmp)
endif()
string(SHA1 _build "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_build}" 0 12 _build)
set(TARNWICK_WINE_PREFIX ${_temporary}/tarnwick-wine-${_build} CACHE PATH
    "The Wine prefix the tests run in; made and removed by the tests")

# Also for the test discovery, which runs the programs before any test. Mono and Gecko are
# turned off: a new prefix would otherwise ask to install them.
set(_wine_environment WINEPREFIX=${TARNWICK_WINE_PREFIX} "WINEDLLOVERRIDES=mscoree,mshtml=")
set(CMAKE_CROSSCOMPILING_EMULATOR env ${_wine_environment} ${CMAKE_CROSSCOMPILING_EMULATOR})

add_test(NAME wine_prefix_start
         COMMAND ${CMAKE_COMMAND} -DPREFIX=${TARNWICK_WINE_PREFIX} -DACTION=start
                 -P ${CMAKE_CURRENT_LIST_DIR}/WinePrefix.cmake)
add_test(NAME wine_prefix_end
         COMMAND ${CMAKE_COMMAND} -DPREFIX=${TARNWICK_WINE_PREFIX} -DACTION=end
                 -P ${CMAKE_CURRENT_LIST_DIR}/WinePrefix.cmake)
set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 120)
set_tests_properties(wine_prefix_end PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)
set(TARNWICK_TEST_FIXTURES wine_prefix)

# The plugin DLL's export table: the host finds the entry points and the description record by
# their plain names; beyond them only the plugin base class (its type information) may show.
add_test(NAME plugin_dll_exports
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:TarnwickReplayPlayer>
                 "-DREQUIRED=getPlugin$<SEMICOLON>deleteMe$<SEMICOLON>exports" -DALLOWED=OstrelPlugin
                 -P ${CMAKE_CURRENT_LIST_DIR}/CheckDllExports.cmake)
