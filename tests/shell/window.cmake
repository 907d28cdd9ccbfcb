# The game in a real window under Xvfb, clicked through to a result screen by xdotool and
# checked on a screenshot (ImageMagick). Only where the three programs are installed.
find_program(SLIDEOUT_XVFB Xvfb)
find_program(SLIDEOUT_XDOTOOL xdotool)
find_program(SLIDEOUT_IMPORT import)
find_program(SLIDEOUT_CONVERT convert)
if(SLIDEOUT_XVFB AND SLIDEOUT_XDOTOOL AND SLIDEOUT_IMPORT AND SLIDEOUT_CONVERT)
  add_test(NAME shell_window
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/window-test.sh $<TARGET_FILE:slideout> ${CMAKE_BINARY_DIR}/window-test)
  set_tests_properties(shell_window PROPERTIES TIMEOUT 180 LABELS window)
endif()
