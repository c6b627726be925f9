#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need from Debian's
# packages (and the converter's script assets from npm). Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # engine
  libtbb-dev zlib1g-dev libssl-dev libcurl4-openssl-dev libturbojpeg0-dev libswscale-dev
  libx11-dev libxcb1-dev libxext-dev libxdamage-dev libxfixes-dev libxrandr-dev libxtst-dev
  libpulse-dev libsecret-1-dev libsamplerate0-dev libplist-dev libudev-dev libglib2.0-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  # converter and application
  libjavascriptcoregtk-4.1-dev libzip-dev libpugixml-dev libpng-dev libdeflate-dev nlohmann-json3-dev
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev qt6-translations-l10n fonts-noto-core fonts-noto-cjk nodejs
  # benchmarks: a real wallpaper to code and resize
  desktop-base
  # tests
  xvfb xauth x11-utils xdotool procps iproute2 python3 python3-cryptography python3-pil
  pulseaudio pulseaudio-utils dbus gnome-keyring python3-gst-1.0 gir1.2-gst-plugins-base-1.0 gir1.2-gst-plugins-bad-1.0 dbus-daemon python3-dbus
  libreoffice-impress poppler-utils
  python3-dbusmock
  # the uninstaller raises its rights with pkexec
  pkexec
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

command -v npm >/dev/null || { echo "npm is missing (it comes with the nodejs package)" >&2; exit 1; }

# Script assets of the drawing-data converter (pinned by the lock file).
if [ -f "$here/app/qdf_conv/assets/package-lock.json" ] && [ ! -d "$here/app/qdf_conv/assets/node_modules" ]; then
  (cd "$here/app/qdf_conv/assets" && npm ci --no-audit --no-fund --loglevel=error)
fi
