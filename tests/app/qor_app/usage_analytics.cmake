# Analytics: events, counters, the survey rule, the journal and the
# projector-information exchange (against the web peer's control port).
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_analytics_tests SOURCES support/AppTestMain.cpp analytics_test.cpp
                   LIBS lumora_app_test_support TSAN TIMEOUT 300)
endif()
