lumora_add_fuzzer(zvq_decode_fuzzer SOURCES zvq_decode.cpp LIBS Zvq CORPUS corpus/zvq_decode RUNS 20000)
