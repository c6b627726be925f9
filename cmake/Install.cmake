# The installed layout, removed again by the uninstaller:
#   <prefix>/lib/corvane-lumora/Lumora.app                         the application bundle
#                                                                  (its frameworks and the audio device's plug-in)
#   <prefix>/lib/corvane-lumora/Corvane Lumora Uninstaller.app     the uninstaller bundle, with
#                                Contents/Resources/uninstall.sh   its script and
#                                Contents/Resources/uninstall.manifest  the list of installed files
#   <prefix>/bin/instanceProbe
#   <prefix>/share/applications/com.corvane.projector.lumora.desktop
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/com.corvane.projector.lumora.png   its icon, N = 16 ... 256
# The manifest is written last and lists every file installed before it,
# relative to the prefix, and the folders below lib/corvane-lumora (all ours)
# with a trailing "/", so folders installed empty go too.
if(NOT TARGET Uninstaller OR NOT TARGET instanceProbe)
  return()
endif()

set(lumora_install_root lib/corvane-lumora)
set(uninstaller_install_dir "${lumora_install_root}/Corvane Lumora Uninstaller.app/Contents")

install(DIRECTORY ${LUMORA_BUNDLE_DIR} DESTINATION ${lumora_install_root}/Lumora.app USE_SOURCE_PERMISSIONS)
install(TARGETS Uninstaller RUNTIME DESTINATION "${uninstaller_install_dir}/MacOS")
install(FILES "${UNINSTALLER_BUNDLE_DIR}/Info.plist" DESTINATION "${uninstaller_install_dir}")
install(PROGRAMS "${UNINSTALLER_BUNDLE_DIR}/Resources/uninstall.sh" DESTINATION "${uninstaller_install_dir}/Resources")
install(TARGETS instanceProbe RUNTIME DESTINATION bin)

set(LUMORA_INSTALLED_EXECUTABLE "\${CMAKE_INSTALL_PREFIX}/${lumora_install_root}/Lumora.app/Contents/MacOS/Corvane Lumora")
set(desktop_entry ${CMAKE_BINARY_DIR}/com.corvane.projector.lumora.desktop.in)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install/lumora.desktop.in ${desktop_entry} @ONLY)
# The prefix is known only at install time.
install(CODE "
  file(READ \"${desktop_entry}\" entry)
  string(CONFIGURE \"\${entry}\" entry)
  file(WRITE \"${CMAKE_BINARY_DIR}/com.corvane.projector.lumora.desktop\" \"\${entry}\")
")
install(FILES ${CMAKE_BINARY_DIR}/com.corvane.projector.lumora.desktop DESTINATION share/applications)
# The icon theme's copies of the bundle's icon sizes (rendered at build time).
foreach(size 16 32 48 64 128 256)
  install(FILES ${LUMORA_RESOURCES_DIR}/assets/icons/${size}x${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME com.corvane.projector.lumora.png)
endforeach()

install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(manifest \"\${root}/${uninstaller_install_dir}/Resources/uninstall.manifest\")
  set(lines \"\")
  foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    file(RELATIVE_PATH relative \"\${root}\" \"\${installed}\")
    string(APPEND lines \"\${relative}\\n\")
  endforeach()
  string(APPEND lines \"${lumora_install_root}/\\n\")
  file(GLOB_RECURSE owned LIST_DIRECTORIES true \"\${root}/${lumora_install_root}/*\")
  foreach(path IN LISTS owned)
    if(IS_DIRECTORY \"\${path}\" AND NOT IS_SYMLINK \"\${path}\")
      file(RELATIVE_PATH relative \"\${root}\" \"\${path}\")
      string(APPEND lines \"\${relative}/\\n\")
    endif()
  endforeach()
  file(WRITE \"\${manifest}\" \"\${lines}\")
  message(STATUS \"Manifest: \${manifest}\")
")
