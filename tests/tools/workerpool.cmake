# The worker pool's test links its library.
target_link_libraries(tools_workerpool_test slideout_workerpool)
