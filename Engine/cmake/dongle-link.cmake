# The USB wireless dongle link: control protocol, Vask/Pcon channels, and the
# pseudo dongle that speaks the same messages over TCP to a simulator.
lumora_library_sources(KDL_MCFD SOURCES
  ../common/CMartenDongle.cpp
  ../common/MartenDongleStream.cpp
  ../Mac/CommonMac/CMartenDonglePseudo.cpp)
