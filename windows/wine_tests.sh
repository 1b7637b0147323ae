#!/usr/bin/env bash
# The Windows build under Wine: regsvr32 registers the server (the registry then holds its
# classes, programmatic identifiers and type library), ddhost.exe creates it through COM and
# gives byte for byte the documents and transcripts of the Linux ddhost, ddhost.exe finds
# DllCanUnloadNow answering S_OK once it has released everything, and regsvr32 /u removes the
# registration again (twice, as registration itself is repeated).
#
# usage: windows/wine_tests.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail

win_build=$(realpath "$1")
linux_ddhost=$(realpath "$2")/ddhost
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
w() { timeout 300 "$wine" "$@"; }

# The module and the program in a folder of their own, as an installer would put them.
mkdir -p "$work/app"
cp "$win_build/GDXHVS_H11460101.dll" "$win_build/ddhost.exe" "$work/app/"
cd "$work/app"

timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || true

lib='{3F6B1C52-8D1E-4A0B-B7C4-11460101A000}'
ki='{3F6B1C52-8D1E-4A0B-B7C4-11460101A001}'
dm='{3F6B1C52-8D1E-4A0B-B7C4-11460101A002}'

query() { w reg query "$@" 2>/dev/null | tr -d '\r'; }
expect_key() {  # KEY PATTERN: the key exists and its listing matches PATTERN
  local out
  if out=$(query "$1") && grep -qiE "$2" <<<"$out"; then pass "$1 ~ $2"; else
    fail "$1 should match '$2'; reg query gave:"$'\n'"$out"
  fi
}
expect_no_key() {
  if query "$1" >/dev/null; then fail "$1 should be gone"; else pass "$1 is gone"; fi
}

# ---- registration ------------------------------------------------------------------------------
for round in 1 2; do
  if w regsvr32 /s GDXHVS_H11460101.dll; then pass "regsvr32 (round $round)"; else
    fail "regsvr32 (round $round)"
  fi
done
for clsid in "$ki" "$dm"; do
  expect_key "HKCR\\CLSID\\$clsid\\InprocServer32" 'REG_SZ.*GDXHVS_H11460101\.dll'
  expect_key "HKCR\\CLSID\\$clsid\\InprocServer32" 'ThreadingModel +REG_SZ +Apartment'
  expect_key "HKCR\\CLSID\\$clsid\\TypeLib" "REG_SZ +\\$lib"
done
expect_key "HKCR\\CLSID\\$ki\\ProgID" 'REG_SZ +GDXHVS_H11460101\.KernelInformation'
expect_key "HKCR\\CLSID\\$dm\\ProgID" 'REG_SZ +GDXHVS_H11460101\.DDDataModel'
expect_key "HKCR\\GDXHVS_H11460101.KernelInformation\\Clsid" "REG_SZ +\\$ki"
expect_key "HKCR\\GDXHVS_H11460101.DDDataModel\\Clsid" "REG_SZ +\\$dm"
expect_key "HKCR\\TypeLib\\$lib\\1.0" 'REG_SZ +GDXHVS_H11460101'
expect_key "HKCR\\TypeLib\\$lib\\1.0\\409\\win64" 'REG_SZ.*GDXHVS_H11460101\.dll'

# ---- the same documents as on Linux ----------------------------------------------------------
# What must differ: the folder the module was loaded from, and the colour depth of the icon
# pictures (a Windows icon handle holds a screen-compatible 32-bit bitmap whatever the depth
# of the icon resource).
normalise() {
  sed -E 's/("ServerPath": )"[^"]*"/\1"(module folder)"/; s/("bitsPerPixel": )[0-9]+/\1(depth)/' "$1"
}
same() {  # NAME ARGS...: ddhost.exe under Wine and the Linux ddhost print the same bytes
  local name=$1
  shift
  if ! w ./ddhost.exe "$@" >"$work/$name.win" 2>"$work/$name.win.err"; then
    fail "$name: ddhost.exe $* failed: $(cat "$work/$name.win.err")"
    return
  fi
  "$linux_ddhost" "$@" >"$work/$name.linux"
  if cmp -s <(normalise "$work/$name.win") <(normalise "$work/$name.linux"); then
    pass "$name: ddhost.exe $* (identical, $(wc -c <"$work/$name.win") bytes)"
  else
    fail "$name: ddhost.exe $* differs from Linux:"
    diff <(normalise "$work/$name.linux") <(normalise "$work/$name.win") | head -20 || true
  fi
}
# An error of the server's own, carried to the host as error information (IErrorInfo).
same_failure() {  # NAME ARGS...: the same exit status and the same error message
  local name=$1 win=0 linux=0
  shift
  w ./ddhost.exe "$@" >/dev/null 2>"$work/$name.win.err" || win=$?
  "$linux_ddhost" "$@" >/dev/null 2>"$work/$name.linux.err" || linux=$?
  if [ "$win" -ne 0 ] && [ "$win" -eq "$linux" ] && cmp -s "$work/$name.win.err" "$work/$name.linux.err"
  then
    pass "$name: ddhost.exe $* fails as on Linux: $(cat "$work/$name.win.err")"
  else
    fail "$name: status $win (Linux $linux):"$'\n'"$(cat "$work/$name.win.err")"$'\n'"Linux: $(cat "$work/$name.linux.err")"
  fi
}

same describe describe --json
same mass-flow describe --json --set CURROUTPASSIGN=2
same output-off describe --json --set CURROUTPASSIGN=0
same units describe --json --set SYSUNITVOLFLOW=Byte:17
same locked describe --json --set HMISTATELOCKING=Byte:3
same menu menu CurrOutp1Group_Menu --set CURROUTPASSIGN=0
same command command read_member_of_array --set varIdx1=10352
same trim run TrimmCurrOutp1 --set CURROUTPADJSEL=1 --answer ok --answer ok --answer 4.02
same trim-json run TrimmCurrOutp1 --json --set CURROUTPADJSEL=2 --answer ok --answer abort
same reset run __GDX__ResetCCFMethod
same_failure not-a-number show CURROUTPTIMECONST --set CURROUTPASSIGN=String:abc

# ---- unregistration ----------------------------------------------------------------------------
for round in 1 2; do
  if w regsvr32 /u /s GDXHVS_H11460101.dll; then pass "regsvr32 /u (round $round)"; else
    fail "regsvr32 /u (round $round)"
  fi
done
for key in "HKCR\\CLSID\\$ki" "HKCR\\CLSID\\$dm" "HKCR\\GDXHVS_H11460101.KernelInformation" \
  "HKCR\\GDXHVS_H11460101.DDDataModel" "HKCR\\TypeLib\\$lib"; do
  expect_no_key "$key"
done
if w ./ddhost.exe describe --json >/dev/null 2>&1; then
  fail "ddhost.exe still creates the server after regsvr32 /u"
else
  pass "ddhost.exe finds no registered server after regsvr32 /u"
fi

echo "wine tests: $failures failure(s)"
[ "$failures" -eq 0 ]
