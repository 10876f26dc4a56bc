# SEP (star detection and measurement for frame quality), built on every system from its vendored
# release, with the one fix third_party/README.md describes (Debian's build of the same release
# loses two arrays on every extraction). Not instrumented by the sanitizers or the fuzzer: it is
# third-party code, like a system library.
file(GLOB gw_sep_srcs ${PROJECT_SOURCE_DIR}/third_party/sep/src/*.c)
if(WIN32)
  # MinGW-w64's C library has no rand_r, which SEP's deblending uses.
  list(APPEND gw_sep_srcs ${PROJECT_SOURCE_DIR}/third_party/sep-mingw/rand_r.c)
endif()
add_library(gw_sep STATIC ${gw_sep_srcs})
target_include_directories(gw_sep SYSTEM PUBLIC ${PROJECT_SOURCE_DIR}/third_party/sep/src)
target_compile_options(gw_sep PRIVATE -w -fno-sanitize=all)  # its warnings are not ours
if(NOT WIN32)
  target_link_libraries(gw_sep PRIVATE m)
endif()
# Its sources share file-private names, so they are compiled one by one.
set_target_properties(gw_sep PROPERTIES UNITY_BUILD OFF)
add_library(SEP::sep ALIAS gw_sep)
