# The web view in a real browser: Playwright drives Debian's chromium against ddhost serve.
# Screenshots of the main views are kept in build/default/web-e2e/screenshots.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v npm >/dev/null; then
  apt-get update -qq && apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
cmake --preset default >/dev/null && cmake --build --preset default >/dev/null
cd web/e2e
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
npx playwright test
