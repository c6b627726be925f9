# Pen and touch forwarding: the receive client, the translater with its
# focus rules, and the input injection over Platform/Input.
lumora_library_sources(KDL_PJCON SOURCES
  ../common/Forward_Coordinates_via_Network/IFCNClient.cpp
  ../common/Forward_Coordinates_via_Network/CFCNClient.cpp
  ../common/Forward_Coordinates_via_Network/IFCNTranslater.cpp
  ../common/Forward_Coordinates_via_Network/CPriorityManager.cpp
  ../common/Forward_Coordinates_via_Network/CFCNTranslater.cpp
  ../Mac/CommonMac/Forward_Coordinates_via_Network/FCNTranslaterMacObjC.cpp)
