# Not yet a stage of .ci/run: ddhost.exe does not build since --device, simulate, the online
# commands and serve joined ddhost (POSIX code). Run by hand: bash windows/ci-stage.sh
# The Windows build: cross-built with mingw-w64, then registered and used through COM under Wine
# and compared with the Linux ddhost of the default build (stage 10).
set -euo pipefail
cmake --preset windows && cmake --build --preset windows
timeout 1200 windows/wine_tests.sh build/windows build/default
