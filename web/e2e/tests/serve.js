// Starts `ddhost serve` on a free loopback port for one test and stops it afterwards; starts a
// simulated device on its own where a test needs to take it away; scans a page with axe-core.
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const base = require('@playwright/test');

const build = process.env.GDX_BUILD_DIR || path.join(__dirname, '..', '..', '..', 'build', 'default');
const ddhost = process.env.DDHOST || path.join(build, 'ddhost');
const shots = path.join(build, 'web-e2e', 'screenshots');

// Runs ddhost with `args` until a line of its output matches `ready`; answers the match and the
// process. Bounded: a process that says nothing in time is killed.
function start(args, ready, what, timeoutMs = 20000) {
  return new Promise((resolve, reject) => {
    const child = spawn(ddhost, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${what} did not start: ${err}`)); }, timeoutMs);
    const look = () => {
      const m = ready.exec(out + err);
      if (m) { clearTimeout(timer); resolve({ match: m, child, output: () => out + err }); }
    };
    child.stdout.on('data', (d) => { out += d; look(); });
    child.stderr.on('data', (d) => { err += d; look(); });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`${what} ended with ${code}: ${err}`)); });
  });
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.removeAllListeners('exit');
  const ended = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await Promise.race([ended, new Promise((r) => setTimeout(r, 5000))]);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

async function serve(args) {
  const s = await start(['serve', '--listen', '127.0.0.1:0', ...args], /open (http:\/\/127\.0\.0\.1:\d+\/)/, 'ddhost serve');
  return { url: s.match[1], child: s.child };
}

// A simulated flowmeter over HART-IP on `address` (port 0: a free one): {address, child}.
async function simulate(address, deviceSets = []) {
  const s = await start(['simulate', '--hart-ip', address, ...deviceSets.flatMap((v) => ['--device-set', v])],
    /HART-IP: (127\.0\.0\.1:\d+)[^]*ready/, 'ddhost simulate');
  return { address: s.match[1], child: s.child };
}

// A simulated flowmeter on a serial pseudo-terminal, paced at 1200 bit/s: {port, child}.
async function simulateSerial() {
  const s = await start(['simulate', '--serial'], /serial: (\S+)[^]*ready/, 'ddhost simulate --serial');
  return { port: s.match[1], child: s.child };
}

const test = base.test.extend({
  // Values given to the simulated device before it starts (NAME=VALUE, as --set takes them).
  deviceSets: [[], { option: true }],
  // The device serve talks to: 'sim' in its process, 'hart-ip' or 'serial' a simulator of its own.
  link: ['sim', { option: true }],
  // The simulator of a 'hart-ip' or 'serial' link; a test may stop it and start another in its
  // place ({address|port, child}: the one running at the end is stopped).
  device: async ({ link }, use) => {
    const d = link === 'hart-ip' ? await simulate('127.0.0.1:0') : link === 'serial' ? await simulateSerial() : null;
    await use(d);
    if (d) await stop(d.child);
  },
  server: async ({ deviceSets, link, device }, use) => {
    const where = link === 'hart-ip' ? ['--device', `hart-ip://${device.address}`] :
      link === 'serial' ? ['--device', `serial:${device.port}`] : [];
    const s = await serve([...deviceSets.flatMap((v) => ['--set', v]), ...where]);
    await use(s);
    await stop(s.child);
  },
  baseURL: async ({ server }, use) => { await use(server.url); },
});

async function screenshot(page, name) {
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
}

// axe-core from node_modules, run in the page under test: the serious and critical findings.
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
async function axeFindings(page) {
  await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
}

// The page's tree and grid, by item.
const tree = (page) => page.locator('#tree');
const row = (page, name) => page.locator(`tr.row[data-name="${name}"]`);
const editForm = (page, name) => page.locator(`form[data-edit="${name}"]`);

// Opens each menu by its label in the tree; one folded away is found with the tree's search.
async function openMenu(page, ...labels) {
  const search = page.locator('#tree-search');
  for (const label of labels) {
    const item = tree(page).getByRole('treeitem', { name: label, exact: true }).first();
    if (await item.isVisible()) {
      await item.click();
    } else {
      await search.fill(label);
      const exact = new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`);
      await tree(page).locator('a.match', { hasText: exact }).first().click();
      await search.fill('');
    }
  }
}

async function edit(page, name, set) {
  await row(page, name).locator('.edit-button').click();
  const form = editForm(page, name);
  await base.expect(form).toBeVisible();
  await set(form);
  await form.getByRole('button', { name: /^Write/ }).click();
}

module.exports = { test, expect: base.expect, screenshot, serve, simulate, stop, axeFindings, tree, row, editForm, openMenu, edit };
