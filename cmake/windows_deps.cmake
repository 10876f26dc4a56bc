# The Windows build's third-party libraries: zlib from the MinGW-w64 tree, SQLite from its vendored
# amalgamation, and Debian's header-only libraries through their own include folders (never the
# build machine's /usr/include as a whole, whose other headers are Linux's).
find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)  # libz.a, not the import library of a DLL to ship
find_package(ZLIB REQUIRED)

add_library(gw_sqlite3 STATIC ${PROJECT_SOURCE_DIR}/third_party/sqlite/sqlite3.c)
target_include_directories(gw_sqlite3 SYSTEM PUBLIC ${PROJECT_SOURCE_DIR}/third_party/sqlite)
target_compile_definitions(gw_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_DQS=0
                                              SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(gw_sqlite3 PRIVATE -w)  # third-party code: its warnings are not ours
add_library(SQLite::SQLite3 ALIAS gw_sqlite3)

# One folder of links to the header-only libraries' own folders.
set(gw_debian_headers ${CMAKE_BINARY_DIR}/debian-headers)
file(MAKE_DIRECTORY ${gw_debian_headers})
foreach(folder nlohmann fmt spdlog boost)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${gw_debian_headers}/${folder} SYMBOLIC)
endforeach()
# xxHash is one header at the top of /usr/include: only that file is linked in.
if(NOT EXISTS /usr/include/xxhash.h)
  message(FATAL_ERROR "/usr/include/xxhash.h missing: run scripts/install-deps.sh")
endif()
file(CREATE_LINK /usr/include/xxhash.h ${gw_debian_headers}/xxhash.h SYMBOLIC)
add_library(xxHash::xxhash INTERFACE IMPORTED)
target_include_directories(xxHash::xxhash SYSTEM INTERFACE ${gw_debian_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${gw_debian_headers})
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${gw_debian_headers})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(spdlog::spdlog INTERFACE IMPORTED)
target_link_libraries(spdlog::spdlog INTERFACE fmt::fmt)
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
# Boost.Beast and Boost.Asio, header-only; Asio on Windows needs the socket libraries and the
# Windows 10 API level.
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${gw_debian_headers})
target_compile_definitions(Boost::headers INTERFACE _WIN32_WINNT=0x0A00 BOOST_ALL_NO_LIB)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

if(GW_TESTS)
  # GoogleTest from Debian's sources, built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock)
    target_compile_options(${lib} PRIVATE -w)
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/libzip.cmake)
