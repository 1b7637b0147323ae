// Starts `ddhost serve` on a free loopback port for one test and stops it afterwards.
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const base = require('@playwright/test');

const build = process.env.GDX_BUILD_DIR || path.join(__dirname, '..', '..', '..', 'build', 'default');
const ddhost = process.env.DDHOST || path.join(build, 'ddhost');
const shots = path.join(build, 'web-e2e', 'screenshots');

function serve(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(ddhost, ['serve', '--listen', '127.0.0.1:0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`ddhost serve did not start: ${err}`)); }, 15000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /open (http:\/\/127\.0\.0\.1:\d+\/)/.exec(out);
      if (m) { clearTimeout(timer); resolve({ url: m[1], child }); }
    });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`ddhost serve ended with ${code}: ${err}`)); });
  });
}

const test = base.test.extend({
  // Values given to the simulated device before it starts (NAME=VALUE, as --set takes them).
  deviceSets: [[], { option: true }],
  server: async ({ deviceSets }, use) => {
    const s = await serve(deviceSets.flatMap((v) => ['--set', v]));
    await use(s);
    s.child.removeAllListeners('exit');
    const ended = new Promise((r) => s.child.once('exit', r));
    s.child.kill('SIGTERM');
    await Promise.race([ended, new Promise((r) => setTimeout(r, 5000))]);
    if (s.child.exitCode === null) s.child.kill('SIGKILL');
  },
  baseURL: async ({ server }, use) => { await use(server.url); },
});

async function screenshot(page, name) {
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
}

module.exports = { test, expect: base.expect, screenshot };
