# libzip for the Windows build, from the vendored release in third_party/libzip: the static
# library with deflate through zlib only (no bzip2, xz or zstd, no encryption). The build
# description is ours; the library's own files are used as published, its two header templates
# filled in for MinGW-w64 here instead of by its configure checks.
function(gw_add_libzip)
  set(root ${PROJECT_SOURCE_DIR}/third_party/libzip)
  set(out ${CMAKE_BINARY_DIR}/libzip)

  # What the MinGW-w64 C runtime offers, as libzip's own checks find it there.
  foreach(have _CLOSE _DUP _FDOPEN _FILENO _SETMODE _SNPRINTF _STRDUP _STRICMP _STRTOI64
               _STRTOUI64 _UMASK _UNLINK FILENO FSEEKO FTELLO SETMODE SNPRINTF STRDUP STRICMP
               STRTOLL STRTOULL STDBOOL_H STRINGS_H UNISTD_H)
    set(HAVE_${have} TRUE)
  endforeach()
  set(SIZEOF_OFF_T 8)  # with _FILE_OFFSET_BITS=64 below: archives past 2 GiB
  set(SIZEOF_SIZE_T 8)
  set(ZIP_STATIC TRUE)
  set(ZIP_NULLABLE_DEFINES "#define _Nullable\n#define _Nonnull")
  set(LIBZIP_TYPES_INCLUDE "#include <stdint.h>")
  foreach(bits 8 16 32 64)
    set(ZIP_INT${bits}_T int${bits}_t)
    set(ZIP_UINT${bits}_T uint${bits}_t)
  endforeach()
  set(libzip_VERSION 1.7.3)
  set(libzip_VERSION_MAJOR 1)
  set(libzip_VERSION_MINOR 7)
  set(libzip_VERSION_PATCH 3)
  set(CMAKE_PROJECT_NAME libzip)
  set(CMAKE_PROJECT_VERSION ${libzip_VERSION})
  configure_file(${root}/cmake-config.h.in ${out}/config.h)
  configure_file(${root}/cmake-zipconf.h.in ${out}/zipconf.h)

  # The error message table, generated from zip.h's comments as libzip's own build does.
  file(READ ${root}/lib/zip.h zip_h)
  set(pattern "#define ZIP_ER_([A-Z_]+) ([0-9]+)[ \t]+/([-*0-9a-zA-Z ']*)/")
  string(REGEX MATCHALL "${pattern}" lines "${zip_h}")
  set(texts "")
  set(types "")
  foreach(line ${lines})
    string(REGEX MATCH "${pattern}" unused "${line}")
    string(REGEX MATCH "([N|S|Z]+) ([-0-9a-zA-Z ']*)" unused "${CMAKE_MATCH_3}")
    string(APPEND types "    ${CMAKE_MATCH_1},\n")
    string(STRIP "${CMAKE_MATCH_2}" text)
    string(APPEND texts "    \"${text}\",\n")
  endforeach()
  file(WRITE ${out}/zip_err_str.c.new
       "#include \"zipint.h\"\n\nconst char * const _zip_err_str[] = {\n${texts}};\n\n"
       "const int _zip_nerr_str = sizeof(_zip_err_str)/sizeof(_zip_err_str[0]);\n\n"
       "#define N ZIP_ET_NONE\n#define S ZIP_ET_SYS\n#define Z ZIP_ET_ZLIB\n\n"
       "const int _zip_err_type[] = {\n${types}};\n")
  # Rewritten only when it changed, so that a new configure run rebuilds nothing.
  file(COPY_FILE ${out}/zip_err_str.c.new ${out}/zip_err_str.c ONLY_IF_DIFFERENT)

  file(GLOB srcs ${root}/lib/*.c)
  add_library(gw_libzip STATIC ${srcs} ${out}/zip_err_str.c)
  target_include_directories(gw_libzip SYSTEM PUBLIC ${root}/lib ${out})
  target_compile_definitions(gw_libzip PRIVATE _FILE_OFFSET_BITS=64)
  target_compile_options(gw_libzip PRIVATE -w)  # third-party code: its warnings are not ours
  # Its sources share file-private names, so they are compiled one by one.
  set_target_properties(gw_libzip PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(gw_libzip PRIVATE ZLIB::ZLIB advapi32)
  add_library(PkgConfig::LIBZIP ALIAS gw_libzip)
endfunction()
gw_add_libzip()
