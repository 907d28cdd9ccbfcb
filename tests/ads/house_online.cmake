# The online test of the game's own ad screens talks to the maker-services program, which must
# be built first. (Plain signature: the test targets were linked with it.)
target_link_libraries(ads_house_online_test PkgConfig::HTTPLIB nlohmann_json::nlohmann_json)
add_dependencies(ads_house_online_test maker-services)
