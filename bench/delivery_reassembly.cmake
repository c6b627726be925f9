if(TARGET KDL_PJCON)
  lumora_add_bench(delivery_reassembly_bench SOURCES delivery_reassembly_bench.cpp LIBS KDL_PJCON)
endif()
