if(TARGET qdf_conv)
  lumora_add_fuzzer(qdf2_fuzz SOURCES qdf2_fuzz.cpp LIBS qdf_conv CORPUS corpus/qdf2_fuzz RUNS 5000)
  lumora_add_fuzzer(svg_fuzz SOURCES svg_fuzz.cpp LIBS qdf_conv CORPUS corpus/svg_fuzz RUNS 20000)
endif()
