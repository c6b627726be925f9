# Libraries from Debian's packages, found once for the whole tree. Every one
# is required: a machine without one must not build a smaller product or a
# smaller suite without saying so, so configuring stops and names the Debian
# package to install (scripts/setup.sh installs them all).

# lumora_require_modules(<prefix> <debian package> <pkg-config module>...)
# (a macro: the <prefix>_FOUND variables are read elsewhere in the tree)
macro(lumora_require_modules prefix package)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${ARGN})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR "${ARGN} not found: install the Debian package ${package} (scripts/setup.sh does)")
  endif()
endmacro()

# lumora_require_package(<debian package> <find_package arguments>...)
macro(lumora_require_package package)
  find_package(${ARGN} QUIET)
  if(NOT ${ARGV1}_FOUND)
    message(FATAL_ERROR "${ARGV1} not found: install the Debian package ${package} (scripts/setup.sh does)")
  endif()
endmacro()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
lumora_require_package(googletest GTest)
lumora_require_package(libtbb-dev TBB)
lumora_require_package(zlib1g-dev ZLIB)
lumora_require_package(libssl-dev OpenSSL 3)
lumora_require_package(libcurl4-openssl-dev CURL)
lumora_require_package(qt6-base-dev Qt6 COMPONENTS Core Gui Widgets Test)
lumora_require_package(qt6-svg-dev Qt6Svg)
lumora_require_package(qcoro-qt6-dev QCoro6 COMPONENTS Core)
lumora_require_package(nlohmann-json3-dev nlohmann_json 3)
if(LUMORA_BENCH AND NOT LUMORA_TSAN_ONLY AND NOT LUMORA_FUZZ)
  lumora_require_package(libbenchmark-dev benchmark)
endif()

lumora_require_modules(TURBOJPEG libturbojpeg0-dev libturbojpeg)
lumora_require_modules(X11LIBS "libx11-dev libxext-dev libxdamage-dev libxfixes-dev libxrandr-dev libxtst-dev"
                       x11 xext xdamage xfixes xrandr xtst)
lumora_require_modules(PULSE libpulse-dev libpulse)
lumora_require_modules(LIBSECRET libsecret-1-dev libsecret-1)
lumora_require_modules(JSC libjavascriptcoregtk-4.1-dev javascriptcoregtk-4.1)
lumora_require_modules(LIBZIP libzip-dev libzip)
lumora_require_modules(PUGIXML libpugixml-dev pugixml)
lumora_require_modules(LIBPNG libpng-dev libpng)
lumora_require_modules(SWSCALE libswscale-dev libswscale libavutil)
lumora_require_modules(WEBRTC_GST "libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev"
                       gstreamer-1.0 gstreamer-sdp-1.0 gstreamer-webrtc-1.0)

find_program(LUMORA_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT LUMORA_PYTHON)
  find_program(LUMORA_PYTHON python3 REQUIRED)
endif()

# What may be missing: it changes how fast the tree builds, never what it holds.
if(CCACHE_PROGRAM)
  message(STATUS "Optional: ccache found (${CCACHE_PROGRAM})")
else()
  message(STATUS "Optional: ccache not found: every build compiles from scratch")
endif()
