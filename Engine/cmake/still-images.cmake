# The waiting, pause and thumbnail images of a display.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CDisplayStill.cpp
    ../Mac/CommonMac/CDisplayMacStill.cpp
  LINKS PkgConfig::TURBOJPEG)

# The waiting picture, generated at build time: one file per language the
# application offers (its text tables are the one list of them) in the
# bundle's Resources/image folder, plus the fallback ./image/image.jpg next to
# the bundle.
add_executable(make_waiting_image ${CMAKE_CURRENT_LIST_DIR}/../resources/make_waiting_image.cpp)
target_link_libraries(make_waiting_image PRIVATE PkgConfig::TURBOJPEG)
file(GLOB lumora_ui_locale_tables CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/qor_app/l10n/*.json)
set(lumora_waiting_images ${CMAKE_BINARY_DIR}/image/image.jpg)
foreach(table IN LISTS lumora_ui_locale_tables)
  get_filename_component(locale ${table} NAME_WE)
  list(APPEND lumora_waiting_images ${LUMORA_RESOURCES_DIR}/image/${locale}_screen_sharing_stop_image.jpg)
endforeach()
add_custom_command(
  OUTPUT ${lumora_waiting_images}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMORA_RESOURCES_DIR}/image ${CMAKE_BINARY_DIR}/image
  COMMAND make_waiting_image ${lumora_waiting_images}
  DEPENDS make_waiting_image
  COMMENT "Generating the waiting pictures"
  VERBATIM)
add_custom_target(waiting_images ALL DEPENDS ${lumora_waiting_images})
