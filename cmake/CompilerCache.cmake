# Compiles through ccache when it is installed. The test command builds five configurations in
# a clean clone every time; with a cache that outlives the clone, what did not change since an
# earlier run is looked up instead of compiled again.
#
# Paths under the source folder are hashed relative to it (CCACHE_BASEDIR), and the build
# folder is left out of the hash (CCACHE_NOHASHDIR, which only costs the debug information the
# build folder of the run that filled the cache), so that a clone in another folder finds what
# an earlier clone compiled.
option(TARNWICK_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(TARNWICK_COMPILER_CACHE)
  find_program(TARNWICK_CCACHE_PROGRAM ccache)
  if(TARNWICK_CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
        ${TARNWICK_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    message(STATUS "Compiling through ${TARNWICK_CCACHE_PROGRAM}")
  endif()
endif()
