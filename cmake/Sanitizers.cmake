# Sanitizers apply to everything the project builds, so that a plugin loaded by a test
# and the test itself carry the same runtime.
if(TARNWICK_SANITIZE)
  list(JOIN TARNWICK_SANITIZE "," _sanitizers)
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_sanitizers})
  if("undefined" IN_LIST TARNWICK_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  if("thread" IN_LIST TARNWICK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # asio uses atomic_thread_fence, which GCC's thread sanitizer cannot model; it warns
    # about it, and that warning must not fail a warnings-as-errors build.
    add_compile_options(-Wno-tsan)
  endif()
endif()
