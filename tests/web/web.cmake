# The browser version played on a phone-sized page in Chromium (labels web and slow). It needs
# emscripten (for `make web`), Chromium and the test's npm packages, all installed by
# scripts/install-deps; where one is missing the test is left out, saying which.
find_program(SLIDEOUT_EMCC emcc)
find_program(SLIDEOUT_CHROMIUM chromium)
find_program(SLIDEOUT_NODE node)
set(web_missing "")
if(NOT SLIDEOUT_EMCC)
  list(APPEND web_missing "emcc")
endif()
if(NOT SLIDEOUT_CHROMIUM)
  list(APPEND web_missing "chromium")
endif()
if(NOT SLIDEOUT_NODE)
  list(APPEND web_missing "node")
endif()
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/node_modules/puppeteer-core/package.json)
  list(APPEND web_missing "tests/web/node_modules (npm ci in tests/web)")
endif()
if(web_missing)
  list(JOIN web_missing ", " web_missing_text)
  message(STATUS "The browser test is left out: missing ${web_missing_text}")
else()
  add_test(NAME web_phone_play
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/web-test.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:maker-services>
                   ${CMAKE_CURRENT_BINARY_DIR}/web)
  set_tests_properties(web_phone_play PROPERTIES LABELS "web;slow" TIMEOUT 1800 PROCESSORS 2)
endif()
