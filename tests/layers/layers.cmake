# The include-layer check over the whole tree, and the cases it must catch.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME Layers.IncludesRunDownward
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check-layers.py ${CMAKE_SOURCE_DIR})
add_test(NAME Layers.CheckCatchesUpwardIncludes COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/check_layers_cases.py)
