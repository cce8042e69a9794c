# The Windows build's dependencies: static libraries and headers that scripts/windows-deps built
# from Debian's sources into IVRA_WINDOWS_DEPS, under the names the native build's packages give.
if(NOT IVRA_WINDOWS_DEPS OR NOT EXISTS ${IVRA_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "IVRA_WINDOWS_DEPS must name the folder scripts/windows-deps prints")
endif()
set(_deps ${IVRA_WINDOWS_DEPS})

add_library(SQLite::SQLite3 STATIC IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_LOCATION ${_deps}/lib/libsqlite3.a
  INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)
add_library(PkgConfig::ZSTD STATIC IMPORTED)
set_target_properties(PkgConfig::ZSTD PROPERTIES IMPORTED_LOCATION ${_deps}/lib/libzstd.a
  INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)
set(TL_EXPECTED_INCLUDE ${_deps}/include)
list(APPEND CMAKE_PREFIX_PATH ${_deps})

include(IvraBlake3)
ivra_add_blake3(windows_gnu)
