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
    await expect(page.locator('#transcript')).toContainText('operator: 4.02');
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
