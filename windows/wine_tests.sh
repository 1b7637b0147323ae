#!/usr/bin/env bash
# The Windows build under Wine: regsvr32 registers the server (the registry then holds its
# classes, programmatic identifiers and type library), ddhost.exe creates it through COM and
# gives byte for byte the documents, transcripts and exit statuses of the Linux ddhost (the
# online commands over the in-process simulated device included), refuses what the Windows
# build leaves out, and finds DllCanUnloadNow answering S_OK once it has released everything;
# com_check.exe calls the objects' IDispatch and reads the server's own error through
# IErrorInfo; regsvr32 /u removes the registration again (twice, as registration itself is
# repeated).
#
# usage: windows/wine_tests.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail

win_build=$(realpath "$1")
linux_ddhost=$(realpath "$2")/ddhost
wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}

work=$(mktemp -d)
export GDX_STORE="$work/plant.db"  # the plant store of the Linux runs stays out of the home folder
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
cp "$win_build/GDXHVS_H11460101.dll" "$win_build/ddhost.exe" "$win_build/com_check.exe" "$work/app/"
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
# What must differ: the folder the module was loaded from, the colour depth of the icon
# pictures (a Windows icon handle holds a screen-compatible 32-bit bitmap whatever the depth
# of the icon resource) and the time a configuration was uploaded.
normalise() {
  sed -E 's/("ServerPath": )"[^"]*"/\1"(module folder)"/; s/("bitsPerPixel": )[0-9]+/\1(depth)/
    s/^(server module ).*(: file version)/\1(module)\2/
    s/^(  "date": )"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"/\1"(upload time)"/' "$1"
}
same() {  # NAME ARGS...: ddhost.exe under Wine and the Linux ddhost print the same bytes and end
  local name=$1 win=0 linux=0  # with the same status (an aborted method run is status 3)
  shift
  w ./ddhost.exe "$@" >"$work/$name.win" 2>"$work/$name.win.err" || win=$?
  "$linux_ddhost" "$@" >"$work/$name.linux" 2>"$work/$name.linux.err" || linux=$?
  if [ "$win" -ne "$linux" ]; then
    fail "$name: ddhost.exe $* ended with status $win, Linux $linux: $(cat "$work/$name.win.err")"
  elif cmp -s <(normalise "$work/$name.win") <(normalise "$work/$name.linux"); then
    pass "$name: ddhost.exe $* (identical, $(wc -c <"$work/$name.win") bytes, status $win)"
  else
    fail "$name: ddhost.exe $* differs from Linux:"
    diff <(normalise "$work/$name.linux") <(normalise "$work/$name.win") | head -20 || true
  fi
}
# ddhost refuses input before any call to the server, with the same line as on Linux.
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
# What the Windows build leaves out: refused with status 2 and one line saying so.
unavailable() {  # ARGS...
  local status=0 err
  w ./ddhost.exe "$@" >/dev/null 2>"$work/unavailable.err" || status=$?
  err=$(tr -d '\r' <"$work/unavailable.err")
  if [ "$status" -eq 2 ] && [ "$(wc -l <<<"$err")" -eq 1 ] && grep -q "not available on Windows" <<<"$err"
  then
    pass "ddhost.exe $*: status 2, $err"
  else
    fail "ddhost.exe $*: status $status, stderr:"$'\n'"$err"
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
same version --version
same write write CURROUTPASSIGN=2
same identify identify
same upload upload --quiet
same diff diff device device
same_failure not-a-number show CURROUTPTIMECONST --set CURROUTPASSIGN=String:abc
unavailable serve
unavailable simulate --hart-ip 127.0.0.1:5094
unavailable identify --device serial:COM1
unavailable run __GDX__ResetCCFMethod --device hart-ip://127.0.0.1:5094
unavailable resources

# ---- late binding and error information (com_check.exe) ---------------------------------------
# ddhost refuses what the server would fail on before calling it, so a client of its own makes
# the server fail a call (ComputeVarAttrs without an item object) and reads the IErrorInfo.
if out=$(w ./com_check.exe 2>&1); then pass "com_check.exe:"$'\n'"$(tr -d '\r' <<<"$out")"; else
  fail "com_check.exe:"$'\n'"$(tr -d '\r' <<<"$out")"
fi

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
