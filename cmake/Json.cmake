# Json.cmake - nlohmann/json (Debian's nlohmann-json3-dev, header-only) as the target qlff_json.
#
# Natively its own CMake package. For the MinGW build the same headers: the
# package's target names the host's /usr/include, which must never reach the
# cross compiler (the host's C headers would shadow MinGW's), so only the
# nlohmann folder is offered, through a folder of the build's own.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.10 REQUIRED)
  add_library(qlff_json INTERFACE)
  target_link_libraries(qlff_json INTERFACE nlohmann_json::nlohmann_json)
  return()
endif()

find_path(QLFF_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT QLFF_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install Debian's nlohmann-json3-dev")
endif()
set(_json_include ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${_json_include})
file(CREATE_LINK ${QLFF_NLOHMANN_JSON_INCLUDE}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
add_library(qlff_json INTERFACE)
target_include_directories(qlff_json SYSTEM INTERFACE ${_json_include})
