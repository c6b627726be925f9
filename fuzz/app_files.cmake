# Files the application reads back at start: its preferences and its
# connection, tag and SSID histories.
if(TARGET App)
  lumora_add_fuzzer(preferences_fuzz SOURCES preferences_fuzz.cpp LIBS App CORPUS corpus/preferences RUNS 1500)
  lumora_add_fuzzer(history_files_fuzz SOURCES history_files_fuzz.cpp LIBS App CORPUS corpus/history_files RUNS 20000)
endif()
# The projector web interface's replies to the drawing-data receiver.
if(TARGET App)
  lumora_add_fuzzer(qdf2_receiver_fuzz SOURCES qdf2_receiver_fuzz.cpp LIBS App CORPUS corpus/qdf2_receiver RUNS 20000)
endif()
