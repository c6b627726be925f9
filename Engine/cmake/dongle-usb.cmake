# The USB wireless dongle: HID control reports, the mass-storage side with
# vendor SCSI picture writes, over the host facilities of Platform/Usb.
lumora_library_sources(KDL_MCFD SOURCES
  ../Mac/CommonMac/CMartenDongleReallyMac.cpp
  ../Mac/CommonMac/USBCommunication.cpp
  ../Mac/CommonMac/USBCommunicationStorage.cpp
  ../Mac/CommonMac/ScsiSenseText.cpp)
