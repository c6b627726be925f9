# Click-to-send latency of the sound path on a private PulseAudio server,
# against a plain record stream on the same monitor.
if(TARGET KDL_PJCON AND TARGET lumora_private_pulse)
  lumora_add_bench(audio_latency_bench SOURCES audio_latency_bench.cpp LIBS KDL_PJCON lumora_private_pulse)
endif()
