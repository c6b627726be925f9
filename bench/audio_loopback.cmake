if(TARGET CorvaneProjectionAudio)
  lumora_add_bench(audio_loopback_bench SOURCES audio_loopback_bench.cpp LIBS CorvaneProjectionAudio)
endif()
