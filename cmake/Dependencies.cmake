find_package(Threads REQUIRED)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows" AND CMAKE_CROSSCOMPILING)
  # Debian has no Windows builds of these: cmake/WindowsDependencies.cmake makes targets under
  # the same names from the header-only libraries and Debian's sources.
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
else()
  find_package(fmt REQUIRED)
  find_package(websocketpp REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
endif()

# websocketpp over standalone asio (not Boost), as one target the server links.
add_library(tarnwick_websocketpp INTERFACE)
target_include_directories(tarnwick_websocketpp SYSTEM INTERFACE ${ASIO_INCLUDE_DIR} ${WEBSOCKETPP_INCLUDE_DIR})
target_compile_definitions(tarnwick_websocketpp INTERFACE ASIO_STANDALONE _WEBSOCKETPP_CPP11_STL_)
target_link_libraries(tarnwick_websocketpp INTERFACE Threads::Threads)
if(WIN32)
  # websocketpp's C++11 detection leaves std::thread out for MinGW; asio wants to know the
  # Windows release (10) it may use.
  target_compile_definitions(tarnwick_websocketpp INTERFACE _WEBSOCKETPP_CPP11_THREAD_ _WIN32_WINNT=0x0A00)
  target_link_libraries(tarnwick_websocketpp INTERFACE ws2_32 mswsock)
endif()
