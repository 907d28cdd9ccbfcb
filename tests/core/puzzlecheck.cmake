# The data checker over the shipped puzzle set: exit status 0 only when every check holds.
add_test(NAME puzzlecheck_shipped_data COMMAND puzzlecheck ${SLIDEOUT_APPDIR}/rdata/dat)
if(SLIDEOUT_SANITIZE)
  # Solving all 10003 puzzles under the sanitizers takes minutes.
  set_tests_properties(puzzlecheck_shipped_data PROPERTIES LABELS slow)
endif()
