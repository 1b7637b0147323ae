// The operator's web view in a real browser, against `ddhost serve` on the simulated flowmeter:
// header, tree, report, session tokens and the configuration view.
const { test, expect, screenshot, row, openMenu, edit } = require('./serve');

test('the header shows identity and status, the tree navigates by label', async ({ page }) => {
  await page.goto('/');
  await expect(page.locator('#device-tag')).toHaveText('FT-101');
  await expect(page.locator('#unique-id')).toHaveText('11 46 10 10 13');
  await expect(page.locator('#status-link')).toContainText('Online');
  await screenshot(page, 'main');

  await openMenu(page, 'BLOCK SELECTION', 'OUTPUTS', 'CURRENT OUTPUT');
  await expect(page.locator('#menu-title')).toHaveText('CURRENT OUTPUT');
  await expect(row(page, 'CURROUTPASSIGN').locator('.value')).toHaveText('VOLUME FLOW');
  await expect(row(page, 'CURROUTPTIMECONST').locator('.value')).toHaveText(/^1(\.0+)?\s*s$/);
  await expect(row(page, 'CURROUTPNOMINALCURR').locator('.chip.ro')).toHaveText('read only');
  await expect(row(page, 'CURROUTPTIMECONST').locator('.help')).toHaveCount(0);
  await screenshot(page, 'current-output');

  await page.selectOption('#language', 'de');
  await expect(page.locator('#menu-title')).toHaveText('STROMAUSGANG');
});

test.describe('with the current output off', () => {
  test.use({ deviceSets: ['CURROUTPASSIGN=Byte:0'] });
  test('invalid items are hidden', async ({ page }) => {
    await page.goto('/#menu/CurrOutp1Group_Menu');
    await expect(row(page, 'CURROUTPASSIGN').locator('.value')).toHaveText('OFF');
    await expect(row(page, 'CURROUTPTIMECONST')).toHaveCount(0);
  });
});

test.describe('with access codes set', () => {
  test.use({ deviceSets: ['HMIACCESSCODE=Integer:7319', 'HMIPRIVATECODE=Integer:7319'] });
  test('no response carries the access or private code', async ({ page }) => {
    const bodies = [];
    page.on('response', async (r) => { bodies.push([r.url(), await r.text().catch(() => '')]); });
    await page.goto('/#menu/upload_variables');
    await expect(row(page, 'HMIPRIVATECODE').locator('.value')).toHaveText('****');
    await openMenu(page, 'BLOCK SELECTION', 'USER INTERFACE', 'CONTROL');
    await expect(page.locator('#menu-title')).toHaveText('CONTROL');
    await page.goto('/#report');
    await expect(page.locator('#report')).toBeVisible();
    await page.waitForLoadState('networkidle');
    expect(bodies.length).toBeGreaterThan(5);
    for (const [url, body] of bodies) expect(body, url).not.toContain('7319');
  });
});

test('a request without the session token is refused', async ({ page }) => {
  await page.goto('/');
  await expect(page.locator('#device-tag')).toHaveText('FT-101');
  const refused = await page.request.post('/api/methods/rd_HMISTATELOCKING', { data: {} });
  expect(refused.status()).toBe(403);
  expect((await refused.json()).error).toContain('token');
  const run = await page.request.get('/api/run');
  expect((await run.json()).state).toBe('idle');
});

test('the report prints the menu tree with values and units', async ({ page }) => {
  await page.goto('/#report');
  await expect(page.locator('#report tr[data-name="CURROUTPTIMECONST"]')).toContainText('s');
  await expect(page.locator('#report tr[data-name="tag"]').first()).toContainText('FT-101');
  await page.emulateMedia({ media: 'print' });
  await expect(page.locator('#tree')).toBeHidden();
  await screenshot(page, 'report');
});

// --- Configuration -----------------------------------------------------------------------------

test.describe('with access codes set', () => {
  test.use({ deviceSets: ['HMIACCESSCODE=Integer:7319', 'HMIPRIVATECODE=Integer:7319'] });
  test('upload, save, change, compare and download after the dry-run list; no code in any body', async ({ page }) => {
    const bodies = [];
    page.on('response', async (r) => { bodies.push([r.url(), await r.text().catch(() => '')]); });
    await page.goto('/#config');
    await page.locator('#config-upload').click();
    await expect(page.locator('#upload-done')).toContainText('Read ');
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#config-save').click()]);
    expect(download.suggestedFilename()).toMatch(/^FT-101-\d{4}-\d{2}-\d{2}\.json$/);
    const saved = require('fs').readFileSync(await download.path(), 'utf8');
    expect(JSON.parse(saved).format).toBe('ddhost-config/1');
    expect(saved).not.toContain('7319');

    await page.goto('/#menu/hmiBlock5_Menu');
    await edit(page, 'HMIDAMPING', (f) => f.locator('input[name=value]').fill('7'));
    await expect(row(page, 'HMIDAMPING').locator('.value')).toHaveText(/^7(\.0+)?\s*s$/);

    await page.goto('/#config');
    await page.locator('#config-file').setInputFiles({ name: 'saved.json', mimeType: 'application/json', buffer: Buffer.from(saved) });
    await page.locator('#config-compare').click();
    const diff = page.locator('#compare-result');
    await expect(diff.locator('h3')).toHaveText(/BASIC CONFIG\.$/);
    await expect(diff.locator('tr[data-name="HMIDAMPING"] td')).toHaveText(['DISPLAY DAMPING', /^3(\.0+)? s$/, /^7(\.0+)? s$/]);
    await screenshot(page, 'compare');

    await page.locator('#config-download').click();
    await expect(page.locator('#download-plan tr[data-name="HMIDAMPING"] td')).toHaveText(['DISPLAY DAMPING', /^7(\.0+)? s$/, /^3(\.0+)? s$/, 'written']);
    await screenshot(page, 'download-plan');
    // Nothing is written before the confirmation.
    let v = await (await page.request.get('/api/variables?names=HMIDAMPING')).json();
    expect(v.HMIDAMPING.value).toBe(7);
    await page.locator('#download-confirm').click();
    await expect(page.locator('#download-done')).toHaveText('Download finished.');
    // The result keeps the value the device held before the download.
    await expect(page.locator('#download-result tr[data-name="HMIDAMPING"] td')).toHaveText(['DISPLAY DAMPING', /^7(\.0+)? s$/, /^3(\.0+)? s$/, 'written']);
    v = await (await page.request.get('/api/variables?names=HMIDAMPING')).json();
    expect(v.HMIDAMPING.value).toBe(3);
    await page.locator('#config-compare').click();
    await expect(page.locator('#compare-same')).toBeVisible();

    for (const [url, body] of bodies) expect(body, url).not.toContain('7319');
  });
});
