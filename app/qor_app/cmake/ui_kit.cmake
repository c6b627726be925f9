# The shared UI kit (theme, labels, pictures, common buttons and spinner,
# dialog host, dialog frame, dialog buttons and notification dialogs), the
# window and page stack, and the pictures the build generates.
lumora_library_sources(App
  SOURCES
    ../UI/Texts/TextsOf.cpp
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
    ../UI/ViewModel/AppWindowInterfaces.cpp
    ../UI/View/WindowTitleBar.cpp
    ../UI/View/PageStack.cpp
    ../UI/View/AppBody.cpp
    ../UI/View/AppView.cpp
  PUBLIC_LINKS Qt6::Svg)

# The small pictures, drawn by a script at the sizes the screens draw them,
# written into the bundle's Resources/assets folder.
set(LUMORA_UI_ASSET_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/../UI/assets/gen_assets.py)
set(LUMORA_UI_ASSET_STAMP ${LUMORA_RESOURCES_DIR}/assets/.generated)
add_custom_command(
  OUTPUT ${LUMORA_UI_ASSET_STAMP}
  COMMAND ${LUMORA_PYTHON} ${LUMORA_UI_ASSET_GENERATOR} ${LUMORA_RESOURCES_DIR}/assets
  COMMAND ${CMAKE_COMMAND} -E touch ${LUMORA_UI_ASSET_STAMP}
  DEPENDS ${LUMORA_UI_ASSET_GENERATOR}
  COMMENT "Drawing the application's small pictures")

# The pictures drawn as SVG (the first-run pages, the connection-code and
# address places, the application's icon), rendered by a tool of our own
# with Qt's SVG renderer into bitmaps of the sizes the screens draw them at.
add_executable(render_pictures ${CMAKE_CURRENT_LIST_DIR}/../UI/assets/render_pictures.cpp)
target_link_libraries(render_pictures PRIVATE Qt6::Svg Qt6::Gui)
set(LUMORA_UI_PICTURES_DIR ${CMAKE_CURRENT_LIST_DIR}/../UI/assets/pictures)
file(GLOB LUMORA_UI_PICTURE_SOURCES CONFIGURE_DEPENDS ${LUMORA_UI_PICTURES_DIR}/*.svg)
set(LUMORA_UI_PICTURE_STAMP ${LUMORA_RESOURCES_DIR}/assets/.rendered)
add_custom_command(
  OUTPUT ${LUMORA_UI_PICTURE_STAMP}
  # A build-time tool, built with the tree's sanitizers: the thread sanitizer
  # cannot see the uninstrumented Qt's own synchronisation.
  COMMAND ${CMAKE_COMMAND} -E env TSAN_OPTIONS=report_bugs=0
          $<TARGET_FILE:render_pictures> ${LUMORA_UI_PICTURES_DIR}/pictures.txt ${LUMORA_RESOURCES_DIR}/assets
  COMMAND ${CMAKE_COMMAND} -E touch ${LUMORA_UI_PICTURE_STAMP}
  DEPENDS render_pictures ${LUMORA_UI_PICTURES_DIR}/pictures.txt ${LUMORA_UI_PICTURE_SOURCES}
  COMMENT "Rendering the application's SVG pictures"
  VERBATIM)
add_custom_target(app_ui_assets ALL DEPENDS ${LUMORA_UI_ASSET_STAMP} ${LUMORA_UI_PICTURE_STAMP})
# The library is created after all fragments are read.
cmake_language(DEFER CALL add_dependencies App app_ui_assets)
