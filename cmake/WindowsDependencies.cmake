# The dependencies of the Windows build, under the target and variable names the Linux build
# gets from find_package and pkg-config, so that the project's CMakeLists serve both builds.
#   header-only, from Debian's Linux packages: asio, websocketpp, fmt (FMT_HEADER_ONLY), stb;
#   built here from Debian's sources: Dear ImGui (scripts/install-deps.sh unpacks the source
#   package) and GoogleTest (/usr/src/googletest).

# The cross compiler must not search the Linux /usr/include as a whole (glibc's headers would
# shadow MinGW's): it sees a folder that links only the header-only libraries.
set(_headers ${CMAKE_BINARY_DIR}/linux-header-only-libraries)
file(MAKE_DIRECTORY ${_headers})
foreach(_library asio asio.hpp websocketpp fmt stb)
  if(NOT EXISTS /usr/include/${_library})
    message(FATAL_ERROR "/usr/include/${_library} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${_library} ${_headers}/${_library} SYMBOLIC)
endforeach()
set(ASIO_INCLUDE_DIR ${_headers})
set(WEBSOCKETPP_INCLUDE_DIR ${_headers})
# Read by find_path() where the stb headers are used; a set cache entry ends the search.
set(STB_INCLUDE_DIR ${_headers} CACHE PATH "Folder holding stb/")

add_library(tarnwick_fmt_header_only INTERFACE)
target_include_directories(tarnwick_fmt_header_only SYSTEM INTERFACE ${_headers})
target_compile_definitions(tarnwick_fmt_header_only INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt-header-only ALIAS tarnwick_fmt_header_only)

# The same Dear ImGui release as Debian's libimgui-dev, from its source package. Debian's build
# takes stb_truetype and stb_rect_pack from libstb, which has no Windows build; the copies the
# sources bundle are used instead.
set(TARNWICK_IMGUI_SOURCES "" CACHE PATH
    "Unpacked Dear ImGui sources; empty for the folder scripts/install-deps.sh fills")
if(TARNWICK_IMGUI_SOURCES)
  set(_imgui ${TARNWICK_IMGUI_SOURCES})
elseif(DEFINED ENV{TARNWICK_IMGUI_SOURCES})
  set(_imgui $ENV{TARNWICK_IMGUI_SOURCES})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(_imgui $ENV{XDG_CACHE_HOME}/tarnwick/imgui-src)
else()
  set(_imgui $ENV{HOME}/.cache/tarnwick/imgui-src)
endif()
if(NOT EXISTS ${_imgui}/imgui.cpp)
  message(FATAL_ERROR "No Dear ImGui sources in ${_imgui}: run scripts/install-deps.sh")
endif()
add_library(tarnwick_imgui STATIC
  ${_imgui}/imgui.cpp ${_imgui}/imgui_draw.cpp ${_imgui}/imgui_tables.cpp ${_imgui}/imgui_widgets.cpp)
target_include_directories(tarnwick_imgui SYSTEM PUBLIC ${_imgui})
add_library(PkgConfig::IMGUI ALIAS tarnwick_imgui)

if(TARNWICK_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
