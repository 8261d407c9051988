#!/usr/bin/env bash
# Makes sure the Debian packages a build step needs are installed:
#   tools/install-deps.sh demo   what `make demo` builds with (pkg-config, and libspng,
#                                libjpeg, giflib, libwebp, libtiff and OpenEXR for depthmap)
#   tools/install-deps.sh test   the above and GoogleTest
#   tools/install-deps.sh ci     the above and the third-party witnesses the
#                                tests use where present (netpbm, Pillow, numpy, faketime,
#                                time, the DejaVu fonts for pages of large text, and
#                                ImageMagick, libtiff's, OpenEXR's and libjpeg's tools,
#                                writers of the pictures the readers' tests read, and
#                                lomiri-wallpapers-16.04, photographs for patterns)
# Run as root with apt-get, it installs what is missing; otherwise it prints
# the one `apt-get install` line to run and fails. Where there is no dpkg
# (not Debian) it checks nothing and leaves the rest to CMake.
set -euo pipefail

STEP=${1:?usage: tools/install-deps.sh demo|test|ci}
PACKAGES="pkg-config libspng-dev libjpeg-dev libgif-dev libwebp-dev libtiff-dev libopenexr-dev"
case $STEP in
  demo) ;;
  test) PACKAGES="$PACKAGES libgtest-dev" ;;
  ci) PACKAGES="$PACKAGES libgtest-dev netpbm python3-pil python3-numpy faketime time fonts-dejavu-core imagemagick libtiff-tools openexr libjpeg-turbo-progs lomiri-wallpapers-16.04" ;;
  *) echo "install-deps: unknown step '$STEP' (demo, test or ci)" >&2; exit 1 ;;
esac

command -v dpkg-query >/dev/null 2>&1 || exit 0

MISSING=
for PACKAGE in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -q "install ok installed"; then
    MISSING="$MISSING $PACKAGE"
  fi
done
[ -z "$MISSING" ] && exit 0

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "Missing Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y$MISSING" >&2
  exit 1
fi
echo "Installing Debian packages:$MISSING"
export DEBIAN_FRONTEND=noninteractive
# The package lists of a fresh machine may be empty or stale: update them
# when the first attempt fails.
apt-get install -y -q $MISSING >/dev/null 2>&1 ||
  { apt-get update -q >/dev/null && apt-get install -y -q $MISSING >/dev/null; }
