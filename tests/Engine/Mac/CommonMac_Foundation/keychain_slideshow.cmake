# Keychain wrapper over the in-memory store, and the slide-show watcher over
# the fake system and a manual clock.
lumora_add_gtest(keychain_tests SOURCES keychain_test.cpp LIBS KDL_MCFD LumoraPlatform TIMEOUT 60)
lumora_add_gtest(slide_show_tests SOURCES slide_show_test.cpp LIBS KDL_MCFD LumoraPlatform TIMEOUT 60)
