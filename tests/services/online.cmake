# The online test runs the game program against the maker-services program; both must be built
# first. (Plain signature: the test targets were linked with it.)
target_link_libraries(services_online_test PkgConfig::HTTPLIB nlohmann_json::nlohmann_json)
add_dependencies(services_online_test maker-services slideout)
