# Every fuzz target as a test (label "fuzz"). libFuzzer programs search for a bounded time from
# their seeds along a fixed random sequence, writing what they find under the build tree; the
# plain builds replay the seeds and damaged copies of them.
set(SLIDEOUT_FUZZ_SECONDS 20 CACHE STRING "How long CTest lets each libFuzzer target search")
foreach(name ${SLIDEOUT_FUZZ_TARGETS})
  set(seeds ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  if(SLIDEOUT_LIBFUZZER)
    set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
    file(MAKE_DIRECTORY ${work}/corpus)
    add_test(NAME fuzz_${name}
             COMMAND fuzz_${name} -max_total_time=${SLIDEOUT_FUZZ_SECONDS} -seed=1 -timeout=10 -rss_limit_mb=2048
                     -max_len=65536 -print_final_stats=1 -artifact_prefix=${work}/ ${work}/corpus ${seeds})
    math(EXPR limit "${SLIDEOUT_FUZZ_SECONDS} * 3 + 60")
  else()
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} ${seeds})
    set(limit 300)
  endif()
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
endforeach()
