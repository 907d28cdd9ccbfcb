# The two headless demos of `make run` (first run; a locked puzzle opened with coins) against
# the maker's services.
if(TARGET maker-services)
  add_test(NAME shell_demo
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/demo-test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
                   ${CMAKE_BINARY_DIR}/demo-test)
  set_tests_properties(shell_demo PROPERTIES TIMEOUT 300)
endif()

# Progress carried from one storage folder to another through a transfer code.
if(TARGET maker-services)
  add_test(NAME shell_transfer
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/transfer-test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
                   ${CMAKE_BINARY_DIR}/transfer-test)
  set_tests_properties(shell_transfer PROPERTIES TIMEOUT 300)
endif()
