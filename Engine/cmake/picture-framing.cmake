# Encoded frames and the picture encoder, the framing of the picture and
# audio data channels (encryption and pacing), and the performance and
# data-size records of the capture pipeline.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CEncodeChunk.cpp
    ../common/CPictureEncoder.cpp
    ../Mac/CommonMac/CPictureEncoderMac.cpp
    ../common/CPictureControlCommand.cpp
    ../common/CPerformanceRecorder.cpp
    ../common/CDataSizeRecordStocker.cpp
    ../Mac/CommonMac/WaveFileCreator.cpp)
