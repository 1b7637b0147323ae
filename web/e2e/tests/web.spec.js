// The operator's web view in a real browser, against `ddhost serve` on the simulated flowmeter.
const { test, expect, screenshot } = require('./serve');

const tree = (page) => page.locator('#tree');
const row = (page, name) => page.locator(`.row[data-name="${name}"]`);

async function openMenu(page, ...labels) {
  for (const label of labels) {
    await tree(page).getByRole('link', { name: label, exact: true }).first().click();
  }
}

test('the header shows identity and status, the tree navigates by label', async ({ page }) => {
  await page.goto('/');
  await expect(page.locator('#device-tag')).toHaveText('FT-101');
  await expect(page.locator('#unique-id')).toHaveText('11 46 10 10 13');
  await expect(page.locator('#status-link')).toContainText('Online');
  await screenshot(page, 'main');

  await openMenu(page, 'BLOCK SELECTION', 'OUTPUTS', 'CURRENT OUTPUT');
  await expect(page.locator('#menu-title')).toHaveText('CURRENT OUTPUT');
  await expect(row(page, 'CURROUTPASSIGN').locator('.value')).toHaveText('VOLUME FLOW');
  await expect(row(page, 'CURROUTPTIMECONST').locator('.value')).toHaveText(/1\.0+\s*s/);
  await expect(row(page, 'CURROUTPNOMINALCURR').locator('.ro')).toBeVisible();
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

test.describe('with service access and the 4 mA point selected', () => {
  test.use({ deviceSets: ['HMISTATELOCKING=Byte:2', 'CURROUTPADJSEL=Byte:1'] });
  test('the trim prompts in dialogs; an abort at the second prompt runs the abort method', async ({ page }) => {
    await page.goto('/#methods');
    await page.getByRole('button', { name: 'TrimmCurrOutp1' }).click();
    const dialog = page.locator('#prompt-dialog');
    await expect(dialog).toBeVisible();
    await expect(page.locator('#prompt-text')).toContainText('WARN-Loop should be removed');
    await screenshot(page, 'method-prompt');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-text')).toHaveText('Connect reference meter');
    await page.locator('#prompt-abort').click();
    await expect(page.locator('#prompt-text')).toContainText('NOTE-Loop may be returned');
    await page.locator('#prompt-ok').click();
    await expect(dialog).toBeHidden();
    await expect(page.locator('#method-outcome')).toContainText('aborted');
    await expect(page.locator('#transcript')).toContainText('return_to_normal');
    await screenshot(page, 'method-transcript');
  });

  test('a value prompt proposes the value and takes the entered one', async ({ page }) => {
    await page.goto('/#methods');
    await page.getByRole('button', { name: 'TrimmCurrOutp1' }).click();
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-text')).toHaveText('Connect reference meter');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-input')).toHaveValue('4');
    await page.locator('#prompt-input').fill('4.02');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#method-outcome')).toContainText('completed');
    await expect(page.locator('#transcript')).toContainText('ACTUAL VALUE = 4.02');
  });

  test('a value prompt shows the range and refuses 40 mA; the value is asked again', async ({ page }) => {
    await page.goto('/#methods');
    await page.getByRole('button', { name: 'TrimmCurrOutp1' }).click();
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-text')).toHaveText('Connect reference meter');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-offered')).toHaveText('(4 to 22 mA)');
    await page.locator('#prompt-input').fill('40');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-refused')).toContainText('40 is outside 4 to 22 mA');
    await page.locator('#prompt-input').fill('4');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#method-outcome')).toContainText('completed');
  });

  test('Escape at the warning acknowledge aborts the run', async ({ page }) => {
    await page.goto('/#methods');
    await page.getByRole('button', { name: 'TrimmCurrOutp1' }).click();
    await expect(page.locator('#prompt-text')).toContainText('WARN-Loop should be removed');
    await page.keyboard.press('Escape');
    await expect(page.locator('#prompt-dialog')).toBeHidden();
    await expect(page.locator('#method-outcome')).toContainText('aborted');
    await expect(page.locator('#transcript')).toContainText('operator: abort');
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

test('the report prints the menu tree with values and units; the trend plots the primary value', async ({ page }) => {
  await page.goto('/#report');
  await expect(page.locator('#report tr[data-name="CURROUTPTIMECONST"]')).toContainText('s');
  await expect(page.locator('#report tr[data-name="tag"]').first()).toContainText('FT-101');
  await page.emulateMedia({ media: 'print' });
  await expect(page.locator('#tree')).toBeHidden();
  await screenshot(page, 'report');
  await page.emulateMedia({ media: 'screen' });
  await page.goto('/#trend');
  await expect(page.locator('#trend-value')).toContainText('42.5');
  await screenshot(page, 'trend');
});

// --- Editing -----------------------------------------------------------------------------------

async function edit(page, name, set) {
  const r = row(page, name);
  await r.getByRole('button', { name: 'Edit' }).click();
  const form = r.locator('form.edit');
  await expect(form).toBeVisible();
  await set(form);
  await form.getByRole('button', { name: 'Write' }).click();
}

test('a unit change updates the values and units that depend on it, highlighted', async ({ page }) => {
  await page.goto('/');
  await openMenu(page, 'BLOCK SELECTION', 'MEASURED VARIABL', 'SYSTEM UNITS');
  await expect(row(page, 'SYSUNITVOLFLOW').locator('.value')).toContainText('m³/h');
  await edit(page, 'SYSUNITVOLFLOW', (f) => f.locator('select').selectOption({ label: 'l/m' }));
  await expect(row(page, 'SYSUNITVOLFLOW').locator('.value')).toHaveText('l/m');
  await expect(row(page, 'SYSUNITVOLFLOW')).toHaveClass(/changed/);
  await expect(page.locator('#message')).toContainText('VALUE 20mA: 100 m³/h → 100 l/m');
  await screenshot(page, 'unit-written');

  await openMenu(page, 'OUTPUTS', 'CURRENT OUTPUT');
  await expect(row(page, 'CURROUTPASSIGNEDVAL20MA').locator('.unit')).toHaveText('l/m');
  await edit(page, 'CURROUTPASSIGN', (f) => f.locator('select').selectOption({ label: 'MASS FLOW' }));
  await expect(row(page, 'CURROUTPASSIGN').locator('.value')).toHaveText('MASS FLOW');
  await expect(row(page, 'CURROUTPASSIGNEDVAL20MA').locator('.unit')).toHaveText('t/h');
  await expect(row(page, 'CURROUTPASSIGNEDVAL20MA')).toHaveClass(/changed/);
});

test('an out-of-range value is refused at the field, by the page and by the server', async ({ page }) => {
  await page.goto('/#menu/CurrOutp1Group_Menu');
  const tc = row(page, 'CURROUTPTIMECONST');
  await tc.getByRole('button', { name: 'Edit' }).click();
  await expect(tc.locator('.range')).toHaveText('range 0 … 100');
  await tc.locator('input[name=value]').fill('150');
  await tc.getByRole('button', { name: 'Write' }).click();
  await expect(tc.locator('.error')).not.toBeEmpty();
  // Without the page's own check the server refuses it, with its reason.
  await tc.locator('input[name=value]').evaluate((i) => i.removeAttribute('max'));
  await tc.getByRole('button', { name: 'Write' }).click();
  await expect(tc.locator('.error')).toHaveText(/above the maximum 100/);
  await screenshot(page, 'refused-write');
  await page.reload();
  await expect(row(page, 'CURROUTPTIMECONST').locator('.value')).toHaveText(/^1\.0+\s*s$/);
});

test.describe('with the status output on a mass-flow limit', () => {
  test.use({ deviceSets: ['PULSEFREQOUTPOPERATIONMODE=Byte:2', 'STATEOUTPASSIGN=Byte:7',
    'STATEOUTPONVAL2=Single:-5', 'STATEOUTPOFFVAL2=Single:-3'] });
  test('an enumeration entry that becomes invalid disappears from the control', async ({ page }) => {
    await page.goto('/#menu/FreqOutp1Group_Menu');
    const mode = row(page, 'STATEOUTPTOTMEASURINGMODE');
    await mode.getByRole('button', { name: 'Edit' }).click();
    await expect(mode.locator('select option')).toHaveText(['STANDARD', 'SYMMETRY']);
    await mode.getByRole('button', { name: 'Cancel' }).click();

    await edit(page, 'STATEOUTPOFFVAL2', (f) => f.locator('input[name=value]').fill('3'));
    await expect(row(page, 'STATEOUTPOFFVAL2').locator('.value')).toHaveText(/^3\.0+\s*t\/h$/);
    await row(page, 'STATEOUTPTOTMEASURINGMODE').getByRole('button', { name: 'Edit' }).click();
    await expect(row(page, 'STATEOUTPTOTMEASURINGMODE').locator('select option')).toHaveText(['STANDARD']);
  });
});

test('a write without the session token is refused and changes nothing', async ({ page }) => {
  await page.goto('/#menu/hmiBlock5_Menu');
  await expect(row(page, 'HMIDAMPING').locator('.value')).toContainText('3');
  for (const path of ['/api/write', '/api/download', '/api/upload']) {
    const refused = await page.request.post(path, { data: { name: 'HMIDAMPING', value: 7 } });
    expect(refused.status(), path).toBe(403);
  }
  const forged = await page.request.post('/api/write', { data: { name: 'HMIDAMPING', value: 7 }, headers: { 'X-CSRF-Token': 'forged' } });
  expect(forged.status()).toBe(403);
  const v = await (await page.request.get('/api/variables?names=HMIDAMPING')).json();
  expect(v.HMIDAMPING.value).toBe(3);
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
    await expect(row(page, 'HMIDAMPING').locator('.value')).toHaveText(/^7\.0+\s*s$/);

    await page.goto('/#config');
    await page.locator('#config-file').setInputFiles({ name: 'saved.json', mimeType: 'application/json', buffer: Buffer.from(saved) });
    await page.locator('#config-compare').click();
    const diff = page.locator('#compare-result');
    await expect(diff.locator('h3')).toHaveText(/BASIC CONFIG\.$/);
    await expect(diff.locator('tr[data-name="HMIDAMPING"] td')).toHaveText(['DISPLAY DAMPING', '3 s', '7 s']);
    await screenshot(page, 'compare');

    await page.locator('#config-download').click();
    await expect(page.locator('#download-plan tr[data-name="HMIDAMPING"] td')).toHaveText(['DISPLAY DAMPING', '7 s', '3 s', 'written']);
    await screenshot(page, 'download-plan');
    // Nothing is written before the confirmation.
    let v = await (await page.request.get('/api/variables?names=HMIDAMPING')).json();
    expect(v.HMIDAMPING.value).toBe(7);
    await page.locator('#download-confirm').click();
    await expect(page.locator('#download-done')).toHaveText('Download finished.');
    v = await (await page.request.get('/api/variables?names=HMIDAMPING')).json();
    expect(v.HMIDAMPING.value).toBe(3);
    await page.locator('#config-compare').click();
    await expect(page.locator('#compare-same')).toBeVisible();

    for (const [url, body] of bodies) expect(body, url).not.toContain('7319');
  });
});
