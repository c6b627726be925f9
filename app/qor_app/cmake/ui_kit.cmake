# The shared UI kit (theme, labels, pictures, common buttons and spinner,
# dialog host, dialog frame, dialog buttons and notification dialogs), the
# window and page stack, and the placeholder pictures the build generates.
lumora_library_sources(App
  SOURCES
    ../UI/Widget/Assets.cpp
    ../UI/Widget/Theme.cpp
    ../UI/Widget/TextDirection.cpp
    ../UI/Widget/WaitableButton.cpp
    ../UI/Widget/LoadingSpinner.cpp
    ../UI/Widget/SmallButtons.cpp
    ../UI/Widget/Dialog/DialogHost.cpp
    ../UI/Widget/Dialog/DialogButtons.cpp
    ../UI/Widget/Dialog/NotificationDialog.cpp
    ../UI/View/WindowService.cpp
    ../UI/View/WindowTitleBar.cpp
    ../UI/View/PageStack.cpp
    ../UI/View/AppBody.cpp
    ../UI/View/AppView.cpp
  PUBLIC_LINKS Qt6::Svg)

# Placeholder pictures at the sizes the screens draw them, written into the
# bundle's Resources/assets folder.
set(LUMORA_UI_ASSET_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/../UI/assets/gen_assets.py)
set(LUMORA_UI_ASSET_STAMP ${LUMORA_RESOURCES_DIR}/assets/.generated)
add_custom_command(
  OUTPUT ${LUMORA_UI_ASSET_STAMP}
  COMMAND ${LUMORA_PYTHON} ${LUMORA_UI_ASSET_GENERATOR} ${LUMORA_RESOURCES_DIR}/assets
  COMMAND ${CMAKE_COMMAND} -E touch ${LUMORA_UI_ASSET_STAMP}
  DEPENDS ${LUMORA_UI_ASSET_GENERATOR}
  COMMENT "Generating the application's placeholder pictures")
add_custom_target(app_ui_assets ALL DEPENDS ${LUMORA_UI_ASSET_STAMP})
# The library is created after all fragments are read.
cmake_language(DEFER CALL add_dependencies App app_ui_assets)
