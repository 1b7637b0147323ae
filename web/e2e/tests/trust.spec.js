// Trust in what is shown: the progress view while serve reads the first view, when each value was
// read, Edit reading the item first, "Read this page", stale values when the device goes away,
// another device on the same address named, the lock shown before anyone edits, and the
// link's budget on a paced 1200-bit/s line.
const { test, expect, screenshot, serve, simulate, stop, row, editForm } = require('./serve');
const { execFileSync } = require('child_process');
const path = require('path');

const build = process.env.GDX_BUILD_DIR || path.join(__dirname, '..', '..', '..', 'build', 'default');
const ddhost = process.env.DDHOST || path.join(build, 'ddhost');
const slow = { timeout: 30000 };

test.describe('on a device over HART-IP', () => {
  test.use({ link: 'hart-ip' });

  test('values show when they were read; Edit reads the item first; Read this page reads again', async ({ page, device }) => {
    await page.goto('/#menu/hmiBlock5_Menu');
    await expect(row(page, 'HMIDAMPING').locator('.read-at')).toHaveText(/^read \d\d:\d\d:\d\d$/);
    // Another host writes the device; the page learns it when the edit opens.
    execFileSync(ddhost, ['write', '--device', `hart-ip://${device.address}`, 'HMIDAMPING=7'], { timeout: 30000 });
    await expect(row(page, 'HMIDAMPING').locator('.value')).toHaveText(/^3\.?0*\s*s$/);
    await row(page, 'HMIDAMPING').locator('.edit-button').click();
    await expect(editForm(page, 'HMIDAMPING').locator('input[name=value]')).toHaveValue('7');
    await expect(row(page, 'HMIDAMPING').locator('.value')).toHaveText(/^7\.?0*\s*s$/);
    await page.keyboard.press('Escape');

    execFileSync(ddhost, ['write', '--device', `hart-ip://${device.address}`, 'HMILCDCONTRAST=40'], { timeout: 30000 });
    await page.locator('#read-page').click();
    await expect(page.locator('#read-note')).toHaveText(/^Read at .*\(\d+ transactions\)$/);
    await expect(row(page, 'HMILCDCONTRAST').locator('.value')).toHaveText(/^40\.?0*\s*%$/);
  });

  test('the device going away marks values stale; another device on the address is named; the right one is read again', async ({ page, device }) => {
    await page.goto('/#menu/hmiBlock5_Menu');
    await expect(row(page, 'HMIDAMPING').locator('.value')).toBeVisible();
    const [host, port] = device.address.split(':');
    await stop(device.child);
    await expect(page.locator('#status-link')).toHaveText('Offline', slow);
    await expect(row(page, 'HMIDAMPING')).toHaveAttribute('data-state', 'stale', slow);
    await expect(row(page, 'HMIDAMPING').locator('td.state')).toContainText('stale');
    await expect(row(page, 'HMIDAMPING').locator('.edit-button')).toBeDisabled();
    await expect(page.locator('#announce')).toContainText('Offline');
    await screenshot(page, 'device-offline');

    Object.assign(device, await simulate(`${host}:${port}`, ['device_id=Integer:77']));
    await expect(page.locator('#status-link')).toHaveText('Other device', slow);
    await expect(page.locator('#link-note')).toContainText('device id 77');
    await expect(row(page, 'HMIDAMPING').locator('.edit-button')).toBeDisabled();
    await screenshot(page, 'other-device');

    await stop(device.child);
    Object.assign(device, await simulate(`${host}:${port}`, ['HMIDAMPING=Single:9']));
    await expect(page.locator('#status-link')).toContainText('Online', slow);
    await expect(row(page, 'HMIDAMPING').locator('.value')).toHaveText(/^9\.?0*\s*s$/, slow);
    await expect(row(page, 'HMIDAMPING')).toHaveAttribute('data-state', 'ok');
    await expect(row(page, 'HMIDAMPING').locator('.edit-button')).toBeEnabled();
  });
});

test.describe('with the device locked', () => {
  test.use({ deviceSets: ['HMISTATELOCKING=Byte:0'] });
  test('the lock is shown before anyone edits', async ({ page }) => {
    await page.goto('/#menu/hmiBlock5_Menu');
    await expect(page.locator('#status-lock')).toContainText('LOCKED');
    await expect(page.locator('#lock-note')).toContainText('LOCKED');
  });
});

test.describe('with the device write protected', () => {
  test.use({ deviceSets: ['COMMHARTWRITEPROTECT=Byte:1'] });
  test('write protection is shown in the header and on the page, and Edit is off, before anyone edits', async ({ page }) => {
    await page.goto('/#menu/hmiBlock5_Menu');
    await expect(page.locator('#status-write-protect')).toContainText('Write protect: Yes');
    await expect(page.locator('#write-protect-note')).toContainText('the device takes no changes');
    const edit = page.locator('.edit-button').first();
    await expect(edit).toBeDisabled();
    await expect(edit).toHaveAttribute('title', 'the device is write protected');
  });
});

test.describe('on a paced 1200-bit/s serial line', () => {
  // serve is started by the test, with the browser already up, to watch it from its first moment.
  test.use({ link: 'serial', baseURL: undefined });

  test('serve answers at once with a progress view; idle on the landing page the line stays under 10 % busy', async ({ page, device }) => {
    test.setTimeout(120000);
    await page.goto('about:blank');
    const s = await serve(['--device', `serial:${device.port}`]);
    try {
      await page.goto(s.url);
      await expect(page.locator('#start-view')).toBeVisible();
      await expect(page.locator('#start-text')).toContainText(/Connecting|Reading/);
      await screenshot(page, 'starting');
      await expect(page.locator('#menu-title')).toHaveText('Online', { timeout: 60000 });

      // Idle: the page asks only what the server's cycle already read.
      const asked = [];
      page.on('request', (r) => asked.push(new URL(r.url()).pathname));
      await page.waitForTimeout(15000);
      expect(asked.filter((p) => !['/api/status', '/api/live', '/api/header'].includes(p))).toEqual([]);
      const status = await (await page.request.get(`${s.url}api/status`)).json();
      expect(status.link.state).toBe('online');
      expect(status.cycle.busy / status.cycle.period).toBeLessThan(0.1);
    } finally {
      await stop(s.child);
    }
  });
});
