# Shared by scripts/run and scripts/test: package installation and the build.
# shellcheck shell=bash
set -euo pipefail
LUMRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LUMRA_BUILD="${LUMRA_BUILD:-$LUMRA_ROOT/build}"

lumra_install_packages() {
  local wanted missing=()
  wanted=$(grep -v -E '^\s*(#|$)' "$LUMRA_ROOT/scripts/packages.txt")
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

lumra_build() {
  local type="${1:-Release}"
  shift || true
  local launcher=()
  # A compiler cache, where one is installed, makes rebuilds of unchanged files free.
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$LUMRA_ROOT" -B "$LUMRA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@"
  cmake --build "$LUMRA_BUILD" --parallel "${LUMRA_JOBS:-$(nproc)}"
}
