# Hardening: glibc's checked string and memory functions in the optimised builds (they need
# optimisation; the sanitizer and fuzzer builds are left without, as their own checks would be
# shadowed), and everywhere a relocation table made read-only and bound at start. Both are ELF
# and glibc matters: the Windows build (PE, mingw's C runtime) takes neither.
if(WIN32)
  return()
endif()
if(NOT IVRA_SANITIZE AND NOT IVRA_FUZZ)
  set(_ivra_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_options($<${_ivra_optimised}:-U_FORTIFY_SOURCE> $<${_ivra_optimised}:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro,-z,now)
