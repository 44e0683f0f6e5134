#!/bin/sh
# Makes a program's manual page from its own --help, so that the page and
# --help cannot list different things:
#   help_to_man.sh PROGRAM NAME SUMMARY VERSION EXTRA OUTPUT
# PROGRAM is run with --help. The help text follows the programs' shared
# layout, which becomes the page's sections:
#   - the first paragraph is the usage ("usage: NAME ..."): SYNOPSIS, a
#     line that starts with NAME beginning another form of the command and
#     an indented one continuing the form above it;
#   - plain paragraphs: DESCRIPTION (or the section they follow);
#   - a paragraph of lines indented by two blanks whose first starts with
#     "-": OPTIONS, one entry a line, the entry's text after two or more
#     blanks, deeper indented lines continuing it;
#   - a line "Heading:" heads a section of that name with such a list;
#   - a paragraph starting "Example": EXAMPLE, its indented lines as
#     commands;
#   - a paragraph starting "Exit status:": EXIT STATUS.
# EXTRA (roff, for what --help has no room for: files, see also) follows.
set -eu
program=$1 name=$2 summary=$3 version=$4 extra=$5 output=$6

# --help needs no display; a sanitized build's leak report at exit is not
# the page's business.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 "$program" --help)

{
  upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
  printf '.TH "%s" 1 "" "orvalent %s" "User Commands"\n' "$upper" "$version"
  printf '.SH NAME\n%s \\- %s\n' "$(printf '%s' "$name" | sed 's/-/\\-/g')" "$summary"
  printf '%s\n' "$help" | awk '
    function esc(s) { gsub(/\\/, "\\e", s); return s }
    function minus(s) { gsub(/-/, "\\-", s); return s }
    function lead(s) { if (s ~ /^[.'\'']/) s = "\\&" s; return s }
    function indent(s) { match(s, /^ */); return RLENGTH }
    function strip(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
    function text(s) { s = strip(s); if (s != "") print lead(esc(s)) }
    # Options in bold, their values in italics; a term without an option
    # (a script line) has its first word in bold.
    function term(s,   n, w, k, out, options) {
      n = split(s, w, / +/); out = ""; options = 0
      for (k = 1; k <= n; k++) if (w[k] ~ /^-/) options = 1
      for (k = 1; k <= n; k++) {
        bold = options ? (w[k] ~ /^-/) : (k == 1)
        out = out (k > 1 ? " " : "") (bold ? "\\fB" : "\\fI") minus(esc(w[k])) "\\fR"
      }
      return out
    }
    # Starts section `name` unless it is the current one; a paragraph in the
    # current one is set apart instead.
    function section(name) {
      if (current == name) { print ".PP"; return }
      current = name
      print (name ~ / / ? ".SH \"" name "\"" : ".SH " name)
    }
    function list(s, e,   base, k, t, at) {
      base = indent(line[s])
      for (k = s; k <= e; k++) {
        if (indent(line[k]) == base) {
          t = strip(line[k]); at = match(t, /  +/)
          print ".TP"
          if (at) { print term(substr(t, 1, at - 1)); text(substr(t, at + RLENGTH)) }
          else print term(t)
        } else if (indent(line[k]) > base) {
          text(line[k])
        } else {
          print ".PP"; text(line[k])
        }
      }
    }
    function paragraph(s, e,   first, k, t, h, code) {
      first = line[s]
      if (first ~ /^Exit status:/) {
        section("EXIT STATUS")
        t = first; sub(/^Exit status: */, "", t); text(toupper(substr(t, 1, 1)) substr(t, 2))
        for (k = s + 1; k <= e; k++) text(line[k])
      } else if (first ~ /^Example/) {
        section("EXAMPLE")
        code = 0
        for (k = s; k <= e; k++) {
          t = line[k]
          if (t ~ /^  /) {
            if (!code) { print ".PP"; print ".RS 4"; print ".nf"; code = 1 }
            print "\\&" minus(esc(strip(t)))
          } else {
            if (code) { print ".fi"; print ".RE"; code = 0 }
            if (k == s) { sub(/^Example,? */, "", t); t = toupper(substr(t, 1, 1)) substr(t, 2) }
            text(t)
          }
        }
        if (code) { print ".fi"; print ".RE" }
      } else if (first ~ /^[A-Z][A-Za-z ]*:$/) {
        h = toupper(substr(first, 1, length(first) - 1)); current = ""
        section(h); list(s + 1, e)
      } else if (first ~ /^  +-/) {
        section("OPTIONS"); list(s, e)
      } else {
        section(current == "" ? "DESCRIPTION" : current)
        for (k = s; k <= e; k++) text(line[k])
      }
    }
    { line[NR] = $0 }
    # The usage paragraph: a line starting with the program name (after
    # "usage:" on the first) starts a form of the command; a line indented
    # under it continues that form.
    function synopsis(e,   k, t, rest) {
      print ".SH SYNOPSIS"
      for (k = 1; k <= e; k++) {
        t = line[k]; if (k == 1) sub(/^[Uu]sage: */, "", t); t = strip(t)
        if (k == 1) { program = t; sub(/ .*/, "", program) }
        if (t == program || index(t, program " ") == 1) {
          if (k > 1) print ".br"
          print ".B " minus(program)
          rest = substr(t, length(program) + 1); rest = strip(rest)
          if (rest != "") print lead(minus(esc(rest)))
        } else if (t != "") {
          print lead(minus(esc(t)))
        }
      }
    }
    END {
      e = 1; while (e < NR && line[e + 1] != "") e++
      synopsis(e)
      current = ""
      for (i = e + 1; i <= NR;) {
        if (line[i] == "") { i++; continue }
        s = i; while (i <= NR && line[i] != "") i++
        paragraph(s, i - 1)
      }
    }'
  cat "$extra"
} >"$output.new"
mv "$output.new" "$output"
