# The checks of the localized text table: the data-driven suite over every
# generated class, the lookup and scope, and the generator's refusals.
find_package(nlohmann_json 3 QUIET)
if(TARGET app_l10n AND TARGET nlohmann_json::nlohmann_json)
  lumora_add_gtest(app_l10n_table_test SOURCES l10n_table_test.cpp FunctionPieces.cpp LIBS app_l10n)
  lumora_add_gtest(app_l10n_lookup_test SOURCES l10n_lookup_test.cpp LIBS app_l10n)
  lumora_add_gtest(app_l10n_generator_test SOURCES l10n_generator_test.cpp
                   LIBS nlohmann_json::nlohmann_json)
  # Programs not built in this configuration (the thread-sanitizer one) get nothing.
  if(TARGET app_l10n_generator_test)
  target_compile_definitions(app_l10n_generator_test PRIVATE
    L10N_GENERATOR="${CMAKE_SOURCE_DIR}/app/qor_app/l10n/gen_app_localizations.py"
    L10N_TABLES_DIR="${CMAKE_SOURCE_DIR}/app/qor_app/l10n")
  endif()
endif()
