# Memcheck over ddhost's describe, menu and method runs.
set -euo pipefail
cmake --preset default && cmake --build --preset default
tools/valgrind-ddhost build/default
