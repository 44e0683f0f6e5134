#!/usr/bin/env bash
# Checks the Debian package as a lab's IT would meet it: lintian finds no
# error; apt installs it (and installs it again over itself); each installed
# program runs, on a sample file and a short script made here; man finds
# the pages and the MIME database knows the file type; then apt purges it
# and nothing of it is left. Installs system-wide, so it needs root (or
# sudo); CI runs it on a machine of its own.
#   scripts/check_package.sh            builds the package first (scripts/package.sh)
#   scripts/check_package.sh FILE.deb   checks that package
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
if (($#)); then
  deb="$(realpath "$1")"
else
  deb="$(realpath "$(scripts/package.sh | tail -n 1)")"
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

fail() {
  echo "check_package: $*" >&2
  exit 1
}

package="$(dpkg-deb -f "$deb" Package)"
version="$(dpkg-deb -f "$deb" Version)"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
  fail "$package is installed already; remove it first (apt-get purge $package)"
fi

work="$(mktemp -d)"
installed=0
trap 'rm -rf "$work"' EXIT

# ---- lintian: no errors; the warnings and notes are shown
echo "check_package: lintian $(basename "$deb")"
lintian --fail-on error --display-info "$deb" >"$work/lintian" 2>&1 || {
  cat "$work/lintian"
  fail "lintian found errors"
}
grep -v '^running with root privileges' "$work/lintian" || true

# ---- install with apt, and again over itself
cleanup() {
  rm -rf "$work"
  if ((installed)); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq "$package" >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
installed=1
"${sudo_cmd[@]}" apt-get install -y -qq "$deb" >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --reinstall "$deb" >/dev/null
[ "$(dpkg-query -W -f='${Version}' "$package")" = "$version" ] || fail "$package $version is not what dpkg has"
dpkg -L "$package" | while read -r path; do [ -d "$path" ] || echo "$path"; done >"$work/files"
echo "check_package: $package $version installed, $(wc -l <"$work/files") files"

# ---- the installed programs, without a display
for program in orvalent orvalent-replay orvalent-stats; do
  path="$(command -v "$program")" || fail "$program is not on the PATH"
  grep -qx "$path" "$work/files" || fail "$path is not the package's"
  got="$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version)"
  [ "$got" = "$program $version" ] || fail "$program --version printed '$got'"
done

# A small FCS 3.0 file: two 16-bit parameters of 200 events, little-endian.
events=200
sample="$work/sample.fcs"
text="/\$BEGINANALYSIS/0/\$ENDANALYSIS/0/\$BEGINSTEXT/0/\$ENDSTEXT/0/\$BEGINDATA/1024/\$ENDDATA/$((1024 + events * 4 - 1))/\$BYTEORD/1,2/\$DATATYPE/I/\$MODE/L/\$NEXTDATA/0/\$PAR/2/\$TOT/$events/\$P1N/FSC-H/\$P1B/16/\$P1R/1024/\$P1E/0,0/\$P2N/SSC-H/\$P2B/16/\$P2R/1024/\$P2E/0,0/"
{
  printf 'FCS3.0    %8d%8d%8d%8d%8d%8d' 58 $((58 + ${#text} - 1)) 1024 $((1024 + events * 4 - 1)) 0 0
  printf '%s' "$text"
  head -c $((1024 - 58 - ${#text})) /dev/zero | tr '\0' ' '
  for ((i = 0; i < events; i++)); do
    x=$((200 + (i * 37) % 600)) y=$((300 + (i * 91) % 500))
    printf "\\$(printf %03o $((x % 256)))\\$(printf %03o $((x / 256)))\\$(printf %03o $((y % 256)))\\$(printf %03o $((y / 256)))"
  done
} >"$sample"

orvalent-stats --parameter SSC-H "$sample" >"$work/stats.csv" || fail "orvalent-stats failed: $(cat "$work/stats.csv")"
row="$(sed -n 2p "$work/stats.csv")"
# file,events,parameters,channels,mean,mode,median,total,error
IFS=, read -r _ count parameters _ _ _ _ total error <<<"$row"
[ "$count,$parameters,$total,$error" = "$events,2,$events," ] || fail "orvalent-stats gave: $row"
echo "check_package: orvalent-stats: $row"

printf 'open %s\nclick Button1\nsave %s\nclick Button10\nclose\n' "$sample" "$work/saved.png" >"$work/plot.script"
orvalent-replay "$work/plot.script" --log "$work/plot.log" --picture "$work/plot.png" >"$work/plot.out" ||
  fail "orvalent-replay failed: $(cat "$work/plot.out")"
grep -q '^OPEN' "$work/plot.out" || fail "orvalent-replay reported no dialog"
! grep -q '^ERROR' "$work/plot.out" || fail "orvalent-replay: $(grep '^ERROR' "$work/plot.out")"
for picture in plot.png saved.png; do
  [ "$(head -c 8 "$work/$picture" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$picture is no PNG file"
done
echo "check_package: orvalent-replay: $(wc -l <"$work/plot.log") log lines, $(stat -c %s "$work/plot.png") bytes of PNG"

# ---- the manual pages and the file type
for program in orvalent orvalent-replay orvalent-stats; do
  page="$(man -w "$program")" || fail "man finds no page for $program"
  grep -qx "$page" "$work/files" || fail "man found $page, not the package's page"
  man "$program" 2>&1 >/dev/null | grep . && fail "man $program warned"
done
mimetype="$(sed -n "s/^MimeType=\([^;]*\);.*/\1/p" "$(grep "\.desktop$" "$work/files")")"
grep -q "^$mimetype:\*\.fcs$" /usr/share/mime/globs || fail "the MIME database does not map *.fcs to $mimetype"
# By its name, and by its content alone.
cp "$sample" "$work/no-extension"
for file in "$sample" "$work/no-extension"; do
  got="$(gio info -a standard::content-type "$file" | sed -n 's/^ *standard::content-type: //p')"
  [ "$got" = "$mimetype" ] || fail "$(basename "$file") is '$got' to the MIME database, not $mimetype"
done
echo "check_package: man finds the pages; *.fcs is $mimetype"

# ---- purge: nothing of it is left
"${sudo_cmd[@]}" apt-get purge -y -qq "$package" >/dev/null
installed=0
! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || fail "$package is still installed"
left=0
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    echo "check_package: left behind: $path" >&2
    left=1
  fi
done <"$work/files"
((left == 0)) || fail "files of $package were left after the purge"
[ ! -e "/usr/share/doc/$package" ] || fail "/usr/share/doc/$package was left"
man -w orvalent >/dev/null 2>&1 && fail "man still finds orvalent"
grep -q "^$mimetype:" /usr/share/mime/globs && fail "the MIME database still knows $mimetype"
echo "check_package: purged, nothing left"
