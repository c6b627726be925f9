# The audio controller: the portable queue and send thread with the double
# send buffer, and the platform class that captures the virtual device over
# the audio platform layer, converts it and switches the system output.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CAudioController.cpp
    ../common/CAudioData.cpp
    ../Mac/CommonMac/AudioInputDevice.cpp
    ../Mac/CommonMac/AudioRenderDebug.cpp
    ../Mac/CommonMac/CAudioControllerMac.cpp)
