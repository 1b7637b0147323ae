// The parameter grid: what each row shows, edits kept while others are written, the change log,
// refusals and Escape.
const { test, expect, screenshot, row, editForm, openMenu, edit } = require('./serve');

test('rows show range, entries and state; help opens on demand; controls are named by item', async ({ page }) => {
  await page.goto('/#menu/CurrOutp1Group_Menu');
  await expect(row(page, 'CURROUTPTIMECONST').locator('td.range')).toHaveText('0 … 100');
  await expect(row(page, 'CURROUTPASSIGN').locator('td.range')).toHaveText(/^one of \d+ entries$/);
  await expect(row(page, 'CURROUTPNOMINALCURR').locator('td.state')).toHaveText('read only');
  await expect(row(page, 'CURROUTPNOMINALCURR').getByRole('button')).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Edit TIME CONSTANT', exact: true })).toBeVisible();

  await page.goto('/#menu/DeviceData_Menu');
  const help = page.getByRole('button', { name: 'Help for Descriptor', exact: true });
  await expect(help).toHaveAttribute('aria-expanded', 'false');
  await expect(row(page, 'descriptor').locator('.help')).toBeHidden();
  await help.click();
  await expect(help).toHaveAttribute('aria-expanded', 'true');
  await expect(row(page, 'descriptor').locator('.help')).toBeVisible();
});

test('an edit typed in one row survives the write of another; the rest go together; Escape cancels', async ({ page }) => {
  await page.goto('/#menu/hmiBlock5_Menu');
  await row(page, 'HMIDAMPING').getByRole('button', { name: 'Edit DISPLAY DAMPING' }).click();
  await editForm(page, 'HMIDAMPING').locator('input[name=value]').fill('7');
  await edit(page, 'HMILCDCONTRAST', (f) => f.locator('input[name=value]').fill('60'));
  await expect(row(page, 'HMILCDCONTRAST').locator('.value')).toHaveText(/^60\.?0*\s*%$/);
  await expect(editForm(page, 'HMIDAMPING').locator('input[name=value]')).toHaveValue('7');
  await expect(row(page, 'HMIDAMPING').locator('td.state')).toHaveText('changed');
  await expect(row(page, 'HMIDAMPING').locator('.value')).toHaveText(/^3\.?0*\s*s$/);

  await row(page, 'HMILCDCONTRAST').locator('.edit-button').click();
  await editForm(page, 'HMILCDCONTRAST').locator('input[name=value]').fill('70');
  await expect(page.locator('#pending-bar')).toContainText('2 edits not written yet');
  await screenshot(page, 'pending-edits');
  await page.locator('#write-all').click();
  await expect(row(page, 'HMIDAMPING').locator('.value')).toHaveText(/^7\.?0*\s*s$/);
  await expect(row(page, 'HMILCDCONTRAST').locator('.value')).toHaveText(/^70\.?0*\s*%$/);
  await expect(page.locator('form.edit')).toHaveCount(0);
  await expect(page.locator('#change-list > li')).toHaveCount(3);

  // Escape leaves the device as it was and gives the focus back to the row's Edit button.
  await row(page, 'HMIDAMPING').locator('.edit-button').click();
  await editForm(page, 'HMIDAMPING').locator('input[name=value]').fill('9');
  await page.keyboard.press('Escape');
  await expect(editForm(page, 'HMIDAMPING')).toHaveCount(0);
  await expect(row(page, 'HMIDAMPING').locator('.edit-button')).toBeFocused();
  await expect(row(page, 'HMIDAMPING').locator('.value')).toHaveText(/^7\.?0*\s*s$/);
  const v = await (await page.request.get('/api/variables?names=HMIDAMPING')).json();
  expect(v.HMIDAMPING.value).toBe(7);
});

test('a unit change updates its dependents; the change log names them and stays until dismissed', async ({ page }) => {
  await page.goto('/');
  await openMenu(page, 'SYSTEM UNITS');
  await expect(row(page, 'SYSUNITVOLFLOW').locator('.value')).toContainText('m³/h');
  await edit(page, 'SYSUNITVOLFLOW', (f) => f.locator('select').selectOption({ label: 'l/m' }));
  await expect(row(page, 'SYSUNITVOLFLOW').locator('.value')).toHaveText('l/m');
  await expect(row(page, 'SYSUNITVOLFLOW')).toHaveClass(/changed/);
  const entry = page.locator('#change-list > li[data-name="SYSUNITVOLFLOW"]');
  await expect(entry.locator('.log-line')).toContainText('m³/h → l/m');
  await expect(entry.locator('.chip')).toHaveText('written');
  await expect(entry.locator('.log-dependents')).toContainText(/VALUE 20mA: 100(\.0+)? m³\/h → 100(\.0+)? l\/m/);
  await screenshot(page, 'unit-written');

  // The log outlives a reload; it goes when the operator dismisses it.
  await page.reload();
  await expect(entry.locator('.log-dependents')).toContainText('VALUE 20mA');
  await entry.getByRole('button', { name: /^Dismiss the change of / }).click();
  await expect(page.locator('#change-log')).toBeHidden();

  await openMenu(page, 'CURRENT OUTPUT');
  await expect(row(page, 'CURROUTPASSIGNEDVAL20MA').locator('.unit')).toHaveText('l/m');
  await edit(page, 'CURROUTPASSIGN', (f) => f.locator('select').selectOption({ label: 'MASS FLOW' }));
  await expect(row(page, 'CURROUTPASSIGN').locator('.value')).toHaveText('MASS FLOW');
  await expect(row(page, 'CURROUTPASSIGNEDVAL20MA').locator('.unit')).toHaveText('t/h');
  await expect(row(page, 'CURROUTPASSIGNEDVAL20MA')).toHaveClass(/changed/);
});

test('an out-of-range value is refused by the page and by the server, shown, announced and logged', async ({ page }) => {
  await page.goto('/#menu/CurrOutp1Group_Menu');
  await row(page, 'CURROUTPTIMECONST').locator('.edit-button').click();
  const form = editForm(page, 'CURROUTPTIMECONST');
  await expect(form.locator('.range')).toHaveText('range 0 … 100');
  await form.locator('input[name=value]').fill('150');
  await form.getByRole('button', { name: /^Write/ }).click();
  await expect(form.locator('.error')).not.toBeEmpty();
  // Without the page's own check the server refuses it, with its reason.
  await form.locator('input[name=value]').evaluate((i) => i.removeAttribute('max'));
  await form.getByRole('button', { name: /^Write/ }).click();
  await expect(form.locator('.error')).toHaveText(/above the maximum 100/);
  await expect(form.locator('.error')).toHaveAttribute('role', 'alert');
  await expect(page.locator('#announce')).toContainText('above the maximum 100');
  await expect(row(page, 'CURROUTPTIMECONST').locator('td.state')).toContainText('refused');
  await expect(page.locator('#change-list > li[data-name="CURROUTPTIMECONST"] .chip')).toHaveText('refused');
  await screenshot(page, 'refused-write');
  await page.reload();
  await expect(row(page, 'CURROUTPTIMECONST').locator('.value')).toHaveText(/^1\.?0*\s*s$/);
});

test.describe('with the status output on a mass-flow limit', () => {
  test.use({ deviceSets: ['PULSEFREQOUTPOPERATIONMODE=Byte:2', 'STATEOUTPASSIGN=Byte:7',
    'STATEOUTPONVAL2=Single:-5', 'STATEOUTPOFFVAL2=Single:-3'] });
  test('an enumeration entry that becomes invalid disappears from the control', async ({ page }) => {
    await page.goto('/#menu/FreqOutp1Group_Menu');
    await row(page, 'STATEOUTPTOTMEASURINGMODE').locator('.edit-button').click();
    await expect(editForm(page, 'STATEOUTPTOTMEASURINGMODE').locator('select option')).toHaveText(['STANDARD', 'SYMMETRY']);
    await editForm(page, 'STATEOUTPTOTMEASURINGMODE').getByRole('button', { name: /^Cancel/ }).click();

    await edit(page, 'STATEOUTPOFFVAL2', (f) => f.locator('input[name=value]').fill('3'));
    await expect(row(page, 'STATEOUTPOFFVAL2').locator('.value')).toHaveText(/^3\.?0*\s*t\/h$/);
    await row(page, 'STATEOUTPTOTMEASURINGMODE').locator('.edit-button').click();
    await expect(editForm(page, 'STATEOUTPTOTMEASURINGMODE').locator('select option')).toHaveText(['STANDARD']);
  });
});
