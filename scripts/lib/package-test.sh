#!/usr/bin/env bash
# Installs the Debian package into a clean Debian root and starts the game there: --version,
# a bot playing two levels headless, and a screenshot on SDL's offscreen driver (EGL, Mesa).
# The root comes from debootstrap, from the Debian mirror this machine's apt uses, and its
# base is cached outside the checkout ($RINGDROP_CACHE, default ~/.cache/ringdrop).
# Needs root (chroot, mounts); says so and does nothing otherwise. Lintian's report goes to
# build-package/lintian.txt and the screenshot to build-package/clean-root-start.png.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: needs root for debootstrap and chroot; skipped"
  exit 0
fi
source scripts/lib/deps.sh
ringdrop_install "${RINGDROP_PACKAGE_PACKAGES[@]}" "${RINGDROP_PACKAGE_TEST_PACKAGES[@]}"
bash scripts/package >/dev/null
deb=$(ls build-package/ringdrop_*.deb | head -n1)

# The mirror and release of this machine's own apt sources.
. /etc/os-release
suite=${VERSION_CODENAME:?no release name in /etc/os-release}
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -z "$mirror" ] && mirror=$(awk '$1 == "deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
[ -z "$mirror" ] && { echo "package test: no Debian mirror in this machine's apt sources"; exit 1; }
arch=$(dpkg --print-architecture)
cache=${RINGDROP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ringdrop}
base="$cache/debootstrap-$suite-$arch.tar"
if [ ! -s "$base" ]; then
  echo "package test: building a $suite base root from $mirror (cached in $base)"
  mkdir -p "$cache"
  fresh=$(mktemp -d)
  debootstrap --variant=minbase "$suite" "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log"; rm -rf "$fresh"; exit 1; }
  tar -C "$fresh" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$fresh"
fi

root=$(mktemp -d)
cleanup() {
  umount "$root/dev" 2>/dev/null || true
  umount "$root/proc" 2>/dev/null || true
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$base"
chmod 755 "$root"  # apt inside drops to its own user, which must reach its lists
# The same sources as this machine (its updates and security suites too), so the libraries the
# package was built against are there in the versions it asks for.
rm -f "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/*
cp /etc/apt/sources.list.d/*.sources "$root/etc/apt/sources.list.d/" 2>/dev/null || true
[ -f /etc/apt/sources.list ] && cp /etc/apt/sources.list "$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp "$deb" "$root/tmp/ringdrop.deb"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games "$@"
}
in_root apt-get -q -o DPkg::Lock::Timeout=1200 update >/dev/null
# No recommended packages: what the package declares must be enough on its own.
in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=1200 install -y \
  --no-install-recommends /tmp/ringdrop.deb >"$root/tmp/install.log" 2>&1 ||
  { tail -n 30 "$root/tmp/install.log"; exit 1; }

fail=0
check() {
  local what=$1; shift
  if "$@"; then echo "package test: $what: ok"; else echo "package test: $what: FAILED"; fail=1; fi
}
check "version" in_root ringdrop --version
check "headless bot, two levels" in_root ringdrop --headless --autoplay --levels 2 --data-dir /tmp/data
rm -f "$root/tmp/start.png"
check "screenshot on the offscreen driver" in_root env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  ringdrop --screenshot /tmp/start.png --frames 40 --data-dir /tmp/data
if [ -s "$root/tmp/start.png" ]; then
  cp "$root/tmp/start.png" build-package/clean-root-start.png
  size=$(stat -c %s build-package/clean-root-start.png)
  check "the screenshot is a picture ($size bytes)" test "$size" -gt 20000
else
  check "a screenshot was written" false
fi
check "desktop entry" desktop-file-validate "$root/usr/share/applications/ringdrop.desktop"
check "icon in the hicolor theme" test -s "$root/usr/share/icons/hicolor/256x256/apps/ringdrop.png"

lintian --pedantic -I "$deb" >build-package/lintian.txt 2>&1 || true
echo "package test: lintian says:"
grep -v "running with root privileges" build-package/lintian.txt | sed 's/^/  /' || echo "  nothing"
exit $fail
