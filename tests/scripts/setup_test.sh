#!/usr/bin/env bash
# tools/setup against stand-ins for dpkg-query, id and apt-get: it installs only what is
# missing, names it, installs nothing when everything is present, and stops without root.
# Usage: setup_test.sh TOOLS_SETUP
set -uo pipefail
setup="$1"
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# dpkg-query reports every package installed except those named in $MISSING.
cat > "$fake/dpkg-query" <<'SH'
#!/bin/sh
for p; do :; done
case " $MISSING " in *" $p "*) exit 1 ;; esac
printf 'install ok installed'
SH
cat > "$fake/id" <<'SH'
#!/bin/sh
echo "$FAKE_UID"
SH
cat > "$fake/apt-get" <<'SH'
#!/bin/sh
echo "$*" >> "$APT_LOG"
SH
chmod +x "$fake"/*
export APT_LOG="$fake/apt.log"

run() {  # run MISSING UID ARG: sets status, out, err
  rm -f "$APT_LOG"
  MISSING="$1" FAKE_UID="$2" PATH="$fake:$PATH" "$setup" "$3" >"$fake/out" 2>"$fake/err"
  status=$?
  out="$(cat "$fake/out")"
  err="$(cat "$fake/err")"
}

# Everything present: nothing installed, nothing said, also as root.
for arg in build test; do
  run "" 0 "$arg"
  [ "$status" -eq 0 ] || fail "$arg, all present: status $status"
  [ -z "$out$err" ] || fail "$arg, all present: printed '$out$err'"
  [ ! -e "$APT_LOG" ] || fail "$arg, all present: apt-get called: $(cat "$APT_LOG")"
done

# Two missing, as root: both named, only they installed, after one update.
run "libcli11-dev libasio-dev" 0 build
[ "$status" -eq 0 ] || fail "missing as root: status $status ($err)"
[ "$out" = "tools/setup: installing libcli11-dev libasio-dev" ] || fail "missing as root: said '$out'"
apt="$(cat "$APT_LOG" 2>/dev/null)"
echo "$apt" | head -1 | grep -q " update" || fail "missing as root: no update first: '$apt'"
last="$(echo "$apt" | tail -1)"
case "$last" in *" install "*" libcli11-dev libasio-dev") ;; *) fail "missing as root: installed '$last'" ;; esac
[ "$(echo "$apt" | wc -l)" -eq 2 ] || fail "missing as root: apt-get called $(echo "$apt" | wc -l) times"

# A package only the other lists name is left alone by 'build' and installed by 'test'.
lists="$(dirname "$setup")/packages"
only="$(cat "$lists"/*.txt | grep -v '^#' | awk 'NF {print $1}' | sort -u |
  comm -23 - <(grep -v '^#' "$lists/build.txt" | awk 'NF {print $1}' | sort -u) | head -1)"
if [ -n "$only" ]; then
  run "$only" 0 build
  [ "$status" -eq 0 ] && [ ! -e "$APT_LOG" ] || fail "build installed $only"
  run "$only" 0 test
  grep -q "install .* $only$" "$APT_LOG" 2>/dev/null || fail "test did not install $only"
fi

# Without root: the missing packages listed on stderr, status 1, nothing installed.
run "cmake" 1000 build
[ "$status" -eq 1 ] || fail "no root: status $status"
echo "$err" | grep -q "missing: cmake$" || fail "no root: said '$err'"
[ ! -e "$APT_LOG" ] || fail "no root: apt-get called"

# An unknown argument.
run "" 0 everything
[ "$status" -eq 2 ] && echo "$err" | grep -q "'everything'" || fail "bad argument: status $status, '$err'"

[ "$failures" -eq 0 ] && echo "tools/setup: all cases passed"
exit $((failures > 0))
