# Fails unless every fuzz target steers by the libraries' edges too: each shared library of the
# build tree that the target loads carries coverage counters (inline 8-bit counters, registered
# with __sanitizer_cov_8bit_counters_init from its own __sancov_cntrs section), and libFuzzer,
# started on an empty corpus, reports a module for the target and one for each of them.
#   cmake -DTARGETS=<fuzz target paths> -DBUILD_DIR=<build tree> -DNM=<nm> -DREADELF=<readelf> -DWORK_DIR=<dir>
#         -P coverage.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
foreach(target ${TARGETS})
  get_filename_component(name ${target} NAME)
  execute_process(COMMAND ldd ${target} RESULT_VARIABLE failed OUTPUT_VARIABLE loaded ERROR_VARIABLE loaded)
  if(failed)
    message(FATAL_ERROR "ldd ${target} failed:\n${loaded}")
  endif()
  string(REGEX MATCHALL "=> [^ \n]+" resolved "${loaded}")
  set(ours "")
  foreach(library ${resolved})
    string(REGEX REPLACE "^=> " "" library "${library}")
    string(FIND "${library}" "${BUILD_DIR}/" at)
    if(at EQUAL 0)
      list(APPEND ours ${library})
    endif()
  endforeach()
  list(LENGTH ours count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${name} loads no library of the build tree:\n${loaded}")
  endif()
  foreach(library ${ours})
    execute_process(COMMAND ${NM} -D ${library} RESULT_VARIABLE failed OUTPUT_VARIABLE symbols ERROR_VARIABLE symbols)
    execute_process(COMMAND ${READELF} -S -W ${library} RESULT_VARIABLE failed_sections OUTPUT_VARIABLE sections
                    ERROR_VARIABLE sections)
    if(failed OR failed_sections OR NOT symbols MATCHES " U __sanitizer_cov_8bit_counters_init\n" OR
       NOT sections MATCHES " __sancov_cntrs ")
      message(FATAL_ERROR "${name} loads ${library}, which has no coverage counters "
                          "(no __sancov_cntrs section registered with __sanitizer_cov_8bit_counters_init)")
    endif()
  endforeach()
  math(EXPR modules "${count} + 1")
  execute_process(COMMAND ${target} -runs=0 ${WORK_DIR}/corpus RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX MATCH "INFO: Loaded ([0-9]+) modules" line "${out}")
  if(failed OR NOT CMAKE_MATCH_1 EQUAL modules)
    message(FATAL_ERROR "${name}: libFuzzer should see ${modules} instrumented modules (the target and ${ours}):\n${out}")
  endif()
  message(STATUS "${name}: ${modules} instrumented modules: ok")
endforeach()
