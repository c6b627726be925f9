# Copies one script asset into the bundle; a missing npm package gets a clear
# message instead of a bare copy failure.
if(NOT EXISTS "${SOURCE}")
  message(FATAL_ERROR "Script asset ${SOURCE} is missing: run scripts/setup.sh "
                      "(npm ci in app/qdf_conv/assets) first.")
endif()
configure_file("${SOURCE}" "${DESTINATION}" COPYONLY)
