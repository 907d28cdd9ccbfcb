# The wallet tests talk to the maker-services program, which must be built first, and
# drive its admin interface with cpp-httplib. (Plain signature, as the test targets were linked.)
file(GLOB COINS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src ${COINS_TEST_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  target_link_libraries(coins_${name} PkgConfig::HTTPLIB)
  if(TARGET maker-services)
    add_dependencies(coins_${name} maker-services)
  endif()
endforeach()

# The wallet against the service over HTTPS: certificates verified against the test authority.
gtest_discover_tests(coins_pointutil_test TEST_PREFIX "Https." DISCOVERY_TIMEOUT 60
                     PROPERTIES ENVIRONMENT "MAKER_SERVICES_TEST_HTTPS=1")
