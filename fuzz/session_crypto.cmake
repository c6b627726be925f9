# Peer input of the session encryption: password and PIN blocks, decrypted
# key-exchange plaintexts, and the counter mode over arbitrary lengths.
if(TARGET KDL_PJCON)
  lumora_add_fuzzer(moderator_password_fuzz SOURCES moderator_password_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/moderator_password RUNS 20000)
  lumora_add_fuzzer(session_plaintext_fuzz SOURCES session_plaintext_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/session_plaintext RUNS 10000)
  lumora_add_fuzzer(counter_mode_fuzz SOURCES counter_mode_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/counter_mode RUNS 10000)
endif()
if(TARGET KDL_PJCON)
  lumora_add_fuzzer(share_data_header_fuzz SOURCES share_data_header_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/share_data_header RUNS 10000)
endif()
