#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Only missing packages are installed, so running it again is harmless.
# Every script that builds runs it first; ORVALENT_SETUP_DONE=1 in the
# environment skips it, for a caller (CI) that has run it once already.
set -euo pipefail
[ "${ORVALENT_SETUP_DONE:-}" = 1 ] && exit 0

packages=(
  g++ cmake make ninja-build pkg-config
  qt6-base-dev libqt6printsupport6 libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  fonts-dejavu-core valgrind xvfb xauth
  locales
  desktop-file-utils appstream libxml2-utils shared-mime-info
  libpng-dev zlib1g-dev
  # SHA-256 of shard records; the Gating-ML reader
  libssl-dev libpugixml-dev
  dpkg-dev file lintian man-db libglib2.0-bin
  # the one-node cluster that runs the shipped array-job example
  slurm-wlm munge
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# The suites check that numbers and messages do not follow the user's locale,
# with a comma-decimal one; it must exist for them to pass.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen
fi
