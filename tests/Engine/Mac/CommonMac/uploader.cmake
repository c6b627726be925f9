# The log uploader against the local HTTPS server peer (tests/peers/upload_server.py).
lumora_add_gtest(http_uploader_tests SOURCES http_uploader_test.cpp LIBS KDL_MCFD TSAN TIMEOUT 120)
