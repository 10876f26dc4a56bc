# Included by tests/CMakeLists.txt for the Windows build: the support code that needs no server,
# in two parts so that the common and data suites build without the layers above them.
set(gw_fixtures "Z:${CMAKE_CURRENT_SOURCE_DIR}/fixtures")  # Wine reaches the build machine as Z:
add_library(gw_test_files STATIC support/temp_dir.cpp support/sha256.cpp
                                 support/zone_variable_win32.cpp)
target_include_directories(gw_test_files PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(gw_test_files PUBLIC gw_common GTest::gtest GTest::gmock)
target_compile_definitions(gw_test_files PUBLIC GW_FIXTURES_DIR="${gw_fixtures}")
add_library(gw_test_support STATIC support/fits_writer.cpp support/png_reader.cpp
                                   support/test_db.cpp)
target_link_libraries(gw_test_support PUBLIC gw_test_files gw_archive gw_astro PRIVATE ZLIB::ZLIB)

# Suites that read the installed data through the shell's paths wait for the shell's Windows port.
set(gw_needs_shell data/openned_file_test.cpp store/catalog_store_test.cpp)
list(TRANSFORM gw_needs_shell PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)

# Of the archive suite, ingest and the re-index pin time zones with daylight-saving rules for
# most of their cases, and the trash's crash tests kill a forked child: they run on Linux only.
set(gw_posix_only archive/ingest_test.cpp archive/reindex_test.cpp archive/trash_test.cpp)
list(TRANSFORM gw_posix_only PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
# Cases that need a zone with rules or a name ("Europe/Berlin"), which the Windows C library does
# not read from TZ.
set(gw_archive_zone_cases ArchiveLayout.SessionFolderNameInLocalTime
    DateEpoch.WithoutOffsetTheComputersZoneAppliesWithDaylightSaving
    Sessions.ElapsedTimeCountsAcrossDaylightSavingChanges
    Sessions.NewFrameJoinsTheSessionWithTheNearestEnd)
list(JOIN gw_archive_zone_cases ":" gw_archive_zone_cases)

foreach(folder common data store astro archive)
  file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  list(FILTER test_srcs EXCLUDE REGEX "_icu_test\\.cpp$")
  list(REMOVE_ITEM test_srcs ${gw_needs_shell} ${gw_posix_only})
  add_executable(${folder}_tests ${test_srcs})
  if(folder STREQUAL "common" OR folder STREQUAL "data")
    target_link_libraries(${folder}_tests PRIVATE gw_test_files gw_data GTest::gtest_main)
  else()
    target_link_libraries(${folder}_tests PRIVATE gw_test_support GTest::gtest_main)
  endif()
  # One test per suite: listing the cases would start each executable under Wine at build time.
  set(filter "")
  if(folder STREQUAL "archive")
    set(filter --gtest_filter=-${gw_archive_zone_cases})
  endif()
  add_test(NAME ${folder}_tests COMMAND ${folder}_tests --gtest_brief=1 ${filter})
  set_tests_properties(${folder}_tests PROPERTIES TIMEOUT 900 ENVIRONMENT "WINEDEBUG=-all")
endforeach()
target_link_libraries(store_tests PRIVATE SQLite::SQLite3)
# The address tests read addresses with the socket library's inet_pton.
target_link_libraries(common_tests PRIVATE ws2_32)

# The HTTP client on WinHTTP against a service on loopback, and the sockets helpers.
add_executable(platform_tests platform/http_get_test.cpp platform/net_test.cpp
                              platform/spool_file_test.cpp
                              support/route_server.cpp)
target_link_libraries(platform_tests PRIVATE gw_test_files gw_platform Boost::headers
                                             GTest::gtest_main)
# Wine's WinHTTP does not end a blocked request when another thread closes its handle (Windows
# does), so the abort test waits for the slow reply there.
add_test(NAME platform_tests COMMAND platform_tests --gtest_brief=1
                                     --gtest_filter=-HttpGet.TheAbortFlagEndsASlowRequest)
set_tests_properties(platform_tests PROPERTIES TIMEOUT 900 ENVIRONMENT "WINEDEBUG=-all")
