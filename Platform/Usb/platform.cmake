# USB host facilities of the dongle transport: run loop, HID, registry,
# disk arbitration and SCSI tasks; the in-memory host the tests drive.
lumora_library_sources(LumoraPlatform SOURCES Usb.cpp FakeUsb.cpp)
