# nlohmann/json for the cross builds (mingw-w64, WebAssembly). The host package's own config
# points at /usr/include, which would put the host's C library headers in
# front of the cross compiler's; this one exposes only the nlohmann/ folder.
set(pg_json_headers /usr/include/nlohmann)
if(NOT EXISTS ${pg_json_headers}/json.hpp)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "nlohmann/json headers not found in ${pg_json_headers} (Debian package nlohmann-json3-dev)")
  return()
endif()
set(pg_json_include ${CMAKE_BINARY_DIR}/cross-nlohmann_json/include)
file(MAKE_DIRECTORY ${pg_json_include})
file(CREATE_LINK ${pg_json_headers} ${pg_json_include}/nlohmann SYMBOLIC)
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${pg_json_include})
endif()
