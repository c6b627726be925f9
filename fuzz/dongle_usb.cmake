if(TARGET KDL_MCFD)
  lumora_add_fuzzer(dongle_usb_input_fuzz SOURCES dongle_usb_input_fuzz.cpp LIBS KDL_MCFD
                    CORPUS corpus/dongle_usb_input RUNS 5000)
endif()
