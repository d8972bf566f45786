# Sourced by test.sh and run.sh: installs the Debian packages the build and the tests need
# (only those missing), then configures and builds. Functions only; nothing runs on source.

RH_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-webengine-dev qt6-image-formats-plugins libqt6svg6 qtkeychain-qt6-dev
  libcurl4-openssl-dev libxml2-dev nlohmann-json3-dev libicu-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev qt6-charts-dev
  python3 openssl curl xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools libnss3-tools
  fonts-noto-cjk imagemagick x11-utils xdotool libx11-dev libxcb1-dev libfontconfig-dev
  dpkg-dev file desktop-file-utils appstream lintian
)

rh_install_packages() {
  local missing=() p
  for p in "${RH_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# RH_JOBS caps the build and test jobs (several builds on one machine); the default is every core.
rh_jobs() { echo "${RH_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# rh_format_check: every tracked C++ source as .clang-format says (the generated Blowfish tables
# aside); clang-format names each difference, and the check fails on any.
rh_format_check() {
  git ls-files -z -- '*.cpp' '*.h' ':!:src/common/blowfish_tables.h' |
    xargs -0 -r clang-format --dry-run --Werror
}

# rh_configure DIR [cmake options...]
rh_configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

# rh_build DIR [cmake options...]: configures and builds everything.
rh_build() {
  rh_configure "$@"
  cmake --build "$1" -j "$(rh_jobs)"
}
