// Browser tests of `ddhost serve`, with Debian's chromium (no browser download). Results and
// screenshots go to the build folder.
const path = require('path');
const { defineConfig } = require('@playwright/test');

const build = process.env.GDX_BUILD_DIR || path.join(__dirname, '..', '..', 'build', 'default');
// The ddhost serve the tests start keeps its plant store in the build folder, not in the home.
process.env.GDX_STORE = process.env.GDX_STORE || path.join(build, 'web-e2e', 'plant.db');

module.exports = defineConfig({
  testDir: 'tests',
  outputDir: path.join(build, 'web-e2e', 'results'),
  timeout: 60000,
  expect: { timeout: 10000 },
  workers: 2,
  reporter: [['list']],
  use: {
    headless: true,
    screenshot: 'only-on-failure',
    launchOptions: {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    },
  },
});
