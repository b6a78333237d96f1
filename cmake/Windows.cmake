# What a Windows build needs beyond the compiler: one folder for every binary, since Windows
# finds a program's DLLs (pluginsdk.dll) beside it, and no DLLs of the compiler's own. Without
# -static the programs need libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll beside
# them, and Wine reports a missing DLL only by exit code 53.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows DLLs carry no "lib" prefix: the host ships pluginsdk.dll, and plugins link against
# that name.
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# The plugin DLL as the package holds it, without its debug information (cmake/Package.cmake).
set(TARNWICK_PACKAGED_PLUGIN ${CMAKE_BINARY_DIR}/packaged/TarnwickReplayPlayer.dll)
