if(TARGET KDL_PJCON)
  lumora_add_bench(projector_handoff_bench SOURCES projector_handoff_bench.cpp LIBS KDL_PJCON)
endif()
