# The first-run wizard, the settings, save-location and version pages, the
# legal-document links and the legal documents they open.
lumora_library_sources(App
  SOURCES
    ../UI/Widget/LegalLinks.cpp
    ../UI/View/SettingPages.cpp
    ../UI/View/SettingView.cpp
    ../UI/View/SettingFolderView.cpp
    ../UI/View/VersionInfoView.cpp
    ../UI/View/InitWizardView/InitWizardView.cpp)

set(LUMORA_LEGAL_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/../UI/assets/gen_legal_documents.py)
set(LUMORA_LEGAL_STAMP ${LUMORA_RESOURCES_DIR}/Legal/.generated)
add_custom_command(
  OUTPUT ${LUMORA_LEGAL_STAMP}
  COMMAND ${LUMORA_PYTHON} ${LUMORA_LEGAL_GENERATOR} ${LUMORA_RESOURCES_DIR}/Legal
  COMMAND ${CMAKE_COMMAND} -E touch ${LUMORA_LEGAL_STAMP}
  DEPENDS ${LUMORA_LEGAL_GENERATOR}
  COMMENT "Writing the legal documents")
add_custom_target(app_legal_documents ALL DEPENDS ${LUMORA_LEGAL_STAMP})
cmake_language(DEFER CALL add_dependencies App app_legal_documents)
