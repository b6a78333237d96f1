# The package a Windows user installs: the plugin DLL, and the picture the plugin reads from the
# host's data folder, laid out as the host's folders want them:
#   plugins/TarnwickReplayPlayer.dll
#   data/tarnwick/progress_bar.png
# cmake --build --preset windows --target package  ->  build/windows/TarnwickReplayPlayer-win64.zip

# The packaged DLL goes without its debug information: about 4.5 MB instead of 40. Wine reads
# a DLL's sections into memory, its debug information included, so the cost benchmark loads this
# one, as a player gets it.
set(_packaged_plugin ${TARNWICK_PACKAGED_PLUGIN})
get_filename_component(_packaged_folder ${_packaged_plugin} DIRECTORY)
add_custom_command(OUTPUT ${_packaged_plugin}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${_packaged_folder}
                   COMMAND ${CMAKE_STRIP} --strip-debug -o ${_packaged_plugin}
                           $<TARGET_FILE:TarnwickReplayPlayer>
                   DEPENDS TarnwickReplayPlayer
                   COMMENT "Leaving the debug information out of the plugin DLL to package")
add_custom_target(packaged_plugin ALL DEPENDS ${_packaged_plugin})
install(FILES ${_packaged_plugin} DESTINATION plugins)
install(FILES ${TARNWICK_PROGRESS_BAR_PICTURE} DESTINATION data/tarnwick)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME TarnwickReplayPlayer)
set(CPACK_PACKAGE_FILE_NAME TarnwickReplayPlayer-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)

if(TARNWICK_BUILD_TESTS)
  # Makes the package in a folder of its own and checks what it holds.
  add_test(NAME windows_package_contents
           COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
                   -DBUILD_DIR=${CMAKE_BINARY_DIR}
                   -DDLL_NAME=$<TARGET_FILE_NAME:TarnwickReplayPlayer>
                   -DPICTURE=${TARNWICK_PROGRESS_BAR_PICTURE}
                   -P ${CMAKE_CURRENT_LIST_DIR}/CheckPackage.cmake)
  set_tests_properties(windows_package_contents PROPERTIES TIMEOUT 120)
endif()
