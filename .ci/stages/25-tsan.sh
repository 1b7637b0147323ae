# Several host sessions on threads of their own, under ThreadSanitizer (only what that test needs).
set -euo pipefail
cmake --preset tsan && cmake --build --preset tsan && ctest --preset tsan
