# Analytics: the events, counters and survey rule of the application, the
# local event journal, and the projector-information exchange.
lumora_library_sources(App
  SOURCES
    ../Model/Driver/FirebaseAnalyticsDriver.cpp
    ../Model/Gateway/ProjectorInfoExchange.cpp
    ../Model/UseCase/GoogleAnalyticsUseCase.cpp
    ../UI/ViewModel/GoogleAnalyticsManager.cpp)
