# The server tests talk HTTP to the maker-services program, which must be built first.
# (Plain signature: the test targets were linked with it.)
#
# Tests whose names say "postgres" (or "Postgres") run on a PostgreSQL cluster that CTest starts before them
# and stops after them (also when they fail); where it cannot start they skip, saying why.
set(SLIDEOUT_PG_STATE ${CMAKE_BINARY_DIR}/tests/postgres/cluster)
file(GLOB SERVER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
set(postgres_lists "")
foreach(src ${SERVER_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  target_link_libraries(server_${name} PkgConfig::HTTPLIB PkgConfig::LIBPQ PkgConfig::SQLITE3 ZLIB::ZLIB nlohmann_json::nlohmann_json)
  target_compile_definitions(server_${name} PRIVATE SLIDEOUT_PG_STATE="${SLIDEOUT_PG_STATE}")
  add_dependencies(server_${name} maker-services services-load)
  list(APPEND postgres_lists server_${name}_TESTS)
endforeach()

# The route tests once more over HTTPS, with a certificate of a throw-away authority.
foreach(name faults_test point_service_test services_test)
  gtest_discover_tests(server_${name} TEST_PREFIX "Https." DISCOVERY_TIMEOUT 60 TEST_LIST server_${name}_HTTPS_TESTS
                       PROPERTIES ENVIRONMENT "MAKER_SERVICES_TEST_HTTPS=1")
  list(APPEND postgres_lists server_${name}_HTTPS_TESTS)
endforeach()

add_test(NAME server_postgres_start COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/postgres-cluster.sh start ${SLIDEOUT_PG_STATE})
add_test(NAME server_postgres_stop COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/postgres-cluster.sh stop ${SLIDEOUT_PG_STATE})
set_tests_properties(server_postgres_start PROPERTIES FIXTURES_SETUP postgres RESOURCE_LOCK postgres_cluster)
set_tests_properties(server_postgres_stop PROPERTIES FIXTURES_CLEANUP postgres RESOURCE_LOCK postgres_cluster)

# The discovered test lists exist only when CTest runs: a script read after them ties their
# PostgreSQL cases to the fixture.
set(postgres_fixture ${CMAKE_CURRENT_BINARY_DIR}/postgres_fixture.cmake)
file(WRITE ${postgres_fixture} "foreach(list ${postgres_lists})
  foreach(t IN LISTS \${list})
    if(t MATCHES \"[Pp]ostgres\")
      set_tests_properties(\"\${t}\" PROPERTIES FIXTURES_REQUIRED postgres)
    endif()
  endforeach()
endforeach()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${postgres_fixture})
