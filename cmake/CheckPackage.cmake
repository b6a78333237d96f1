# cmake -DCPACK=<cpack> -DOBJDUMP=<objdump> -DBUILD_DIR=<build> -DDLL_NAME=<plugin dll name>
#       -DPICTURE=<progress_bar.png> -P CheckPackage.cmake
# Makes the ZIP package of BUILD_DIR in a scratch folder, unpacks it, and fails unless it holds
# exactly plugins/<DLL_NAME> and data/tarnwick/progress_bar.png, the picture equal to PICTURE and the
# DLL without debug information and with the export table the host needs.
cmake_minimum_required(VERSION 3.25)
foreach(argument CPACK OBJDUMP BUILD_DIR DLL_NAME PICTURE)
  if(NOT DEFINED ${argument})
    message(FATAL_ERROR "CheckPackage.cmake: -D${argument}=... is missing")
  endif()
endforeach()

set(scratch ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch}/unpacked)
execute_process(COMMAND ${CPACK} -G ZIP -B ${scratch} WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(zip ${scratch}/TarnwickReplayPlayer-win64.zip)
if(NOT result EQUAL 0 OR NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack in ${BUILD_DIR} made no ${zip} (${result}):\n${output}")
endif()
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${scratch}/unpacked)

set(expected "data/tarnwick/progress_bar.png;plugins/${DLL_NAME}")
file(GLOB_RECURSE found RELATIVE ${scratch}/unpacked ${scratch}/unpacked/*)
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "the package holds [${found}], expected [${expected}]")
endif()

file(SHA256 ${scratch}/unpacked/data/tarnwick/progress_bar.png packed_hash)
file(SHA256 ${PICTURE} source_hash)
if(NOT packed_hash STREQUAL source_hash)
  message(FATAL_ERROR "data/tarnwick/progress_bar.png in the package differs from ${PICTURE}")
endif()

set(dll ${scratch}/unpacked/plugins/${DLL_NAME})
execute_process(COMMAND ${OBJDUMP} -h ${dll} RESULT_VARIABLE result OUTPUT_VARIABLE sections
                ERROR_VARIABLE sections)
if(NOT result EQUAL 0 OR sections MATCHES "\\.debug_")
  message(FATAL_ERROR "the packaged ${DLL_NAME} carries debug information or is no DLL:\n${sections}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DDLL=${dll}
                        "-DREQUIRED=getPlugin;deleteMe;exports" -DALLOWED=OstrelPlugin
                        -P ${CMAKE_CURRENT_LIST_DIR}/CheckDllExports.cmake
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the packaged ${DLL_NAME}'s exports:\n${output}")
endif()

file(REMOVE_RECURSE ${scratch})
message(STATUS "${zip} holds ${expected} as a user needs them")
