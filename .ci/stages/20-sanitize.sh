# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize
