#!/usr/bin/env bash
# Installs the build into a staging folder, as a package would, and checks
# what a desktop relies on: the programs, the desktop entry, the icon, the
# file type and the metadata, with the desktop's own validators.
#   scripts/check_install.sh            the default preset's build
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "build/$preset" --prefix /usr >/dev/null
root="$stage/usr"

fail() {
  echo "check_install: $*" >&2
  exit 1
}

# The desktop entry names the rest.
shopt -s nullglob
entries=("$root"/share/applications/*.desktop)
((${#entries[@]} == 1)) || fail "expected one desktop entry, found ${#entries[@]}"
entry="${entries[0]}"
id="$(basename "$entry" .desktop)"

for file in \
  bin/orvalent \
  bin/orvalent-replay \
  bin/orvalent-stats \
  "share/icons/hicolor/scalable/apps/$id.svg" \
  "share/metainfo/$id.metainfo.xml" \
  "share/mime/packages/$id.xml"; do
  [ -f "$root/$file" ] || fail "missing $file"
done
for program in "$root"/bin/*; do
  [ -x "$program" ] || fail "not executable: ${program#"$root"/}"
  name="$(basename "$program")"
  # Each program's manual page, which man reads without a warning.
  page=("$root/share/man/man1/$name.1"*)
  ((${#page[@]} == 1)) || fail "no manual page for $name"
  warnings="$(man --warnings -l "${page[0]}" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man warns about ${page[0]#"$root"/}: $warnings"
done

desktop-file-validate "$entry"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml"
xmllint --noout "$root/share/icons/hicolor/scalable/apps/$id.svg"

# The entry starts the installed program with the file, under its icon.
grep -qx 'Exec=orvalent %f' "$entry" || fail "Exec is not 'orvalent %f'"
grep -qx "Icon=$id" "$entry" || fail "Icon is not $id"
mimetype="$(sed -n 's/^MimeType=\([^;]*\);.*/\1/p' "$entry")"
[ -n "$mimetype" ] || fail "no MimeType"

# The file type is one the shared MIME database accepts, and *.fcs is it.
mime="$stage/mime"
mkdir -p "$mime/packages"
cp "$root/share/mime/packages/$id.xml" "$mime/packages/"
update-mime-database "$mime" 2>/dev/null
grep -q "^$mimetype:\*\.fcs$" "$mime/globs" || fail "*.fcs is not $mimetype"

# The installed programs run and know the project's version, without a display.
project_version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt")"
for program in orvalent orvalent-replay orvalent-stats; do
  version="$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/$program" --version)"
  [ "$version" = "$program $project_version" ] || fail "$program --version printed '$version'"
done

echo "check_install: $(find "$root" -type f | wc -l) files installed and valid"
