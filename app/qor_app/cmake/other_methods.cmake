# The other-connection-methods page with the IP address entry, and the
# connection dialogs (keyword, pass phrase, same code, connection restriction,
# satisfaction survey) with the dialog service that opens them.
lumora_library_sources(App
  SOURCES
    ../UI/Widget/Input/FieldInput.cpp
    ../UI/View/IPAddressTab.cpp
    ../UI/View/AnotherConnectionView.cpp
    ../UI/Widget/Dialog/ConnectionDialogParts.cpp
    ../UI/Widget/Dialog/KeyWordDialog.cpp
    ../UI/Widget/Dialog/PassPhraseDialog.cpp
    ../UI/Widget/Dialog/SameConnectionCodeListDialog.cpp
    ../UI/Widget/Dialog/SurveyDialogs.cpp
    ../UI/Widget/Dialog/ConnectionDialogService.cpp)
