# The generator's tests link its library.
target_link_libraries(tools_generator_test slideout_generator)
