# The player-run tests start the game program (and for some runs the maker-services program):
# both must be built first. (Plain signature: the test targets were linked with it.)
foreach(t ads_leaving_test ads_overcontrols_test)
  target_link_libraries(${t} PkgConfig::HTTPLIB nlohmann_json::nlohmann_json)
  add_dependencies(${t} maker-services slideout)
endforeach()
