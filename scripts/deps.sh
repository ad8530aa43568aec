#!/usr/bin/env bash
# Makes sure the Debian packages that the given purpose needs are installed.
# Usage: scripts/deps.sh run|test|bench
# As root it installs what is missing with apt-get; otherwise it prints the
# exact install line and fails.
set -euo pipefail

purpose=${1:-test}
# giflib reads a GIF's frame delays; reelinspect writes the labels of its
# contact sheets in the DejaVu font.
# ffmpeg brings ffprobe and ffmpeg, which decode video clips (-v, -sv, -lv).
packages=(g++ cmake make imagemagick gzip zlib1g-dev libgif-dev fonts-dejavu-core ffmpeg)
if [ "$purpose" = test ]; then
  # The packaging tests format the man pages (groff, man), build the .deb,
  # work out its library dependencies (dpkg-shlibdeps, file), read its
  # changelog (dpkg-parsechangelog) and check it with lintian.
  packages+=(libgtest-dev groff-base man-db dpkg-dev file lintian)
  # exiv2 tags the photos of the orientation tests (ImageMagick cannot
  # write a JPEG's EXIF orientation).
  packages+=(exiv2)
  # The test of scripts/windows.sh packs release notices that hold the
  # licence of the MinGW-w64 cross compiler's runtime, from its package.
  packages+=(gcc-mingw-w64-x86-64-posix-runtime)
  # The player page of reelinspect --player is tested in a real browser:
  # headless Chromium, driven by its WebDriver from Python.
  packages+=(chromium chromium-driver python3-selenium)
  # The fuzz targets are built with clang and its libFuzzer runtime.
  packages+=(clang libclang-rt-14-dev)
  # Real clips for the video tests come from Debian packages, fetched with
  # apt-get download and unpacked with dpkg-deb (both in apt and dpkg).
fi
if [ "$purpose" = bench ]; then
  packages+=(time)  # GNU time, for peak memory
  # bench/player.sh times the player page in headless Chromium.
  packages+=(chromium chromium-driver python3-selenium)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
