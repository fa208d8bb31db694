# Installs the Debian packages the game needs to build, run and test.
# A no-op when everything is present; needs root (or sudo) otherwise.

RINGDROP_BUILD_PACKAGES=(
  g++ clang cmake ninja-build pkg-config git
  libbullet-dev libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libepoxy-dev zlib1g-dev
  libglm-dev nlohmann-json3-dev libcurl4-openssl-dev fonts-noto-core fonts-noto-cjk
  libboost-dev libhiredis-dev libssl-dev
)
RINGDROP_TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libegl-mesa0
  mono-mcs mono-runtime
  libclang-rt-14-dev valgrind
  redis-server redis-tools python3
)
# The Debian package (scripts/package), and its test in a clean root (scripts/test-package).
RINGDROP_PACKAGE_PACKAGES=(dpkg-dev file gzip)
RINGDROP_PACKAGE_TEST_PACKAGES=(debootstrap lintian desktop-file-utils)
# scripts/format applies .clang-format with it.
RINGDROP_FORMAT_PACKAGES=(clang-format)
# The browser build and its tests: the compiler, source packages, font subsetting, a browser
# and Node for the test driver.
RINGDROP_WEB_PACKAGES=(
  emscripten dpkg-dev fonttools chromium nodejs python3
)

ringdrop_missing_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

ringdrop_install() {
  local missing
  missing=$(ringdrop_missing_packages "$@")
  [ -z "$missing" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: $missing"
  # Another install (a second script, a parallel build) may hold dpkg's lock: wait for it.
  $sudo apt-get -o DPkg::Lock::Timeout=1200 update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=1200 install -y --no-install-recommends $missing
}

# Configures DIR as every script does; warnings are errors only in CI.
ringdrop_configure() {
  local dir=$1; shift
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINGDROP_WERROR=$werror "$@"
}

ringdrop_configure_and_build() {
  ringdrop_configure "$@"
  cmake --build "$1"
}
