# The Windows build: cross-built with mingw-w64, then registered and used through COM under Wine
# and compared with the Linux ddhost of the default build (stage 10).
set -euo pipefail
cmake --preset default >/dev/null && cmake --build --preset default >/dev/null
cmake --preset windows && cmake --build --preset windows
timeout 1200 windows/wine_tests.sh build/windows build/default
