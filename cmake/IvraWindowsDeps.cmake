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

# BLAKE3's C sources from librust-blake3-dev, with its assembly for the Windows calling convention.
file(GLOB _blake3_dirs /usr/share/cargo/registry/blake3-*/c)
list(SORT _blake3_dirs)
list(GET _blake3_dirs -1 BLAKE3_DIR)
if(NOT EXISTS ${BLAKE3_DIR}/blake3_sse2_x86-64_windows_gnu.S)
  message(FATAL_ERROR "BLAKE3 C sources not found (install librust-blake3-dev)")
endif()
add_library(blake3 STATIC
  ${BLAKE3_DIR}/blake3.c ${BLAKE3_DIR}/blake3_dispatch.c ${BLAKE3_DIR}/blake3_portable.c
  ${BLAKE3_DIR}/blake3_sse2_x86-64_windows_gnu.S ${BLAKE3_DIR}/blake3_sse41_x86-64_windows_gnu.S
  ${BLAKE3_DIR}/blake3_avx2_x86-64_windows_gnu.S ${BLAKE3_DIR}/blake3_avx512_x86-64_windows_gnu.S)
target_include_directories(blake3 SYSTEM PUBLIC ${BLAKE3_DIR})
