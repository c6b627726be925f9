if(TARGET CorvaneProjectionAudio)
  lumora_add_bench(audio_loopback_bench SOURCES AudioLoopbackBench.cpp LIBS CorvaneProjectionAudio)
endif()
