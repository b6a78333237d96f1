# Every project target calls tarnwick_warnings() so that third-party code keeps its own flags.
function(tarnwick_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    if(TARNWICK_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wnon-virtual-dtor)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # Clang's -Wconversion also takes in signedness, which GCC's leaves out in C++; the code
      # is held to GCC's meaning, the compiler of every other configuration.
      target_compile_options(${target} PRIVATE -Wno-sign-conversion)
    endif()
    if(TARNWICK_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
