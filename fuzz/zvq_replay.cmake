# The replay driver refuses a seed folder that does not exist, so a
# misspelt corpus cannot pass having replayed nothing.
if(TARGET zvq_decode_fuzzer AND NOT LUMORA_FUZZ)
  add_test(NAME fuzz_replay_refuses_a_missing_corpus
    COMMAND zvq_decode_fuzzer -runs=1 ${CMAKE_CURRENT_LIST_DIR}/corpus/no_such_folder)
  set_tests_properties(fuzz_replay_refuses_a_missing_corpus PROPERTIES WILL_FAIL TRUE LABELS fuzz TIMEOUT 60)
endif()
