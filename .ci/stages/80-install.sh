# Install into a temporary prefix, build and run the example host against it (CMake package and
# pkg-config), run ddhost from a copy of the tree; then the Debian package: apt-get install,
# ddhost info from /usr/bin, apt-get remove, and nothing of it left behind.
set -euo pipefail
build=build/default
cmake --preset default >/dev/null && cmake --build --preset default
tmp="$(mktemp -d)"
installed() { dpkg-query -W -f='${Status}' gdxhvs 2>/dev/null | grep -q "ok installed"; }
trap 'installed && apt-get -y -qq remove gdxhvs >/dev/null 2>&1; rm -rf "$tmp"' EXIT
fail() { echo "80-install: $*" >&2; exit 1; }

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
module="$prefix/lib/gdxhvs/libGDXHVS_H11460101.so"
[ -f "$module" ] || fail "no module at $module"
# Installed binaries find the platform library by a run path relative to themselves.
for f in "$prefix/bin/ddhost" "$module"; do
  rpath="$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
  case "$rpath" in '$ORIGIN'*) ;; *) fail "$f: run path '$rpath'" ;; esac
done

expect_item() {  # expect_item OUTPUT: the example's item with both host values
  grep -q "label     |en|TIME CONSTANT|de|ZEITKONSTANTE" <<<"$1" &&
    grep -q "type      0 (float), display 7.6f, edit 7.6f, range 0 .. 100" <<<"$1" &&
    [ "$(grep -c '^  valid' <<<"$1")" = 2 ] && grep -q "valid     no" <<<"$1" ||
    fail "example printed: $1"
}
cmake -S examples -B "$tmp/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$tmp/example" >/dev/null
out="$("$tmp/example/print_item")"
grep -q "^module $module$" <<<"$out" || fail "example loaded another module: $out"
expect_item "$out"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
g++ -std=c++20 -Wall -Wextra -Werror -DGDXHVS_MODULE="\"$(pkg-config --variable=module gdxhvs)\"" \
  examples/print_item.cpp $(pkg-config --cflags --libs gdxhvs) \
  -Wl,-rpath,"$(pkg-config --variable=libdir gdxhvs)" -o "$tmp/print_item_pc"
expect_item "$("$tmp/print_item_pc")"
unset PKG_CONFIG_PATH

# The installed tree, moved elsewhere, still finds its libraries and its module.
cp -a "$prefix" "$tmp/moved"
info="$("$tmp/moved/bin/ddhost" info)"
grep -q "\"$tmp/moved/lib/gdxhvs\"" <<<"$info" || fail "moved ddhost loaded another module: $info"

# The Debian package.
(cd "$build" && cpack >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb="$(ls "$build"/package/gdxhvs_*.deb)"
echo "package $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=300 -y -qq)
quiet() { "$@" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; fail "$* failed"; }; }
quiet "${apt[@]}" install "./$deb"
files="$(dpkg -L gdxhvs)"
info="$(/usr/bin/ddhost info)"
quiet "${apt[@]}" remove gdxhvs
grep -q '^ServerPath  *"/usr/lib/gdxhvs"$' <<<"$info" || fail "installed ddhost: $info"
status="$(dpkg-query -W -f='${Status}' gdxhvs 2>/dev/null || true)"
[ -z "$status" ] || [[ "$status" == *not-installed ]] || fail "dpkg still holds gdxhvs: $status"
left=""
while read -r f; do  # every file of the package; its own folders
  [ -n "$f" ] && { [ ! -d "$f" ] || [[ "$f" == */gdxhvs ]]; } && [ -e "$f" ] && left="$left $f"
done <<<"$files"
[ -z "$left" ] || fail "left behind after apt-get remove:$left"
echo "installed, ran ddhost info from /usr/bin, removed: nothing left"
