# The README's test command.
set -euo pipefail
cmake --preset default && cmake --build --preset default && ctest --preset default
