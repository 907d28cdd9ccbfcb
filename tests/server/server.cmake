# The server tests talk HTTP to the maker-services program, which must be built first.
# (Plain signature: the test targets were linked with it.)
file(GLOB SERVER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src ${SERVER_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  target_link_libraries(server_${name} PkgConfig::HTTPLIB nlohmann_json::nlohmann_json)
  add_dependencies(server_${name} maker-services services-load)
endforeach()

# The route tests once more over HTTPS, with a certificate of a throw-away authority.
foreach(name faults_test point_service_test services_test)
  gtest_discover_tests(server_${name} TEST_PREFIX "Https." DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "MAKER_SERVICES_TEST_HTTPS=1")
endforeach()
