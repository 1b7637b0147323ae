// The trend: observe-menu values several at once with units, pause, CSV, the history kept across a
// reload, and a new series when a value's meaning changes.
const { test, expect, screenshot, row, edit } = require('./serve');

const figure = (page, name) => page.locator(`#trend-plots figure[data-name="${name}"]`);

test('several values with units; pause; CSV; the history outlives a reload; a unit change starts a new series', async ({ page }) => {
  await page.goto('/#trend');
  const sources = page.locator('#trend-sources');
  await sources.getByRole('checkbox', { name: /^VOLUME FLOW/ }).check();
  await sources.getByRole('checkbox', { name: /^CALC\. MASS FLOW/ }).check();
  await expect(figure(page, 'MEASVARVOLFLOW').locator('figcaption')).toContainText('(m³/h)');
  await expect(figure(page, 'MEASVARMASSFLOW').locator('figcaption')).toContainText('(t/h)');
  await expect(figure(page, 'MEASVARVOLFLOW').locator('canvas')).toHaveAttribute('aria-label', /VOLUME FLOW .*now 42\.5/);
  await screenshot(page, 'trend');

  // The server keeps the selection and the points: a reload finds both.
  await page.reload();
  await expect(sources.getByRole('checkbox', { name: /^VOLUME FLOW/ })).toBeChecked();
  await expect(figure(page, 'MEASVARVOLFLOW').locator('canvas')).toHaveAttribute('aria-label', /now 42\.5/);

  const pause = page.locator('#trend-pause');
  await pause.click();
  await expect(pause).toHaveAttribute('aria-pressed', 'true');
  await expect(pause).toHaveText('Resume');
  await page.reload();
  await expect(page.locator('#trend-pause')).toHaveAttribute('aria-pressed', 'true');
  await page.locator('#trend-pause').click();
  await expect(page.locator('#trend-pause')).toHaveAttribute('aria-pressed', 'false');

  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#trend-csv').click()]);
  const csv = require('fs').readFileSync(await download.path(), 'utf8').trim().split(/\r?\n/);
  expect(csv[0]).toBe('time,series,name,label,unit,value');
  expect(csv.some((l) => l.includes(',MEASVARVOLFLOW,'))).toBe(true);
  expect(csv.some((l) => l.includes(',MEASVARMASSFLOW,'))).toBe(true);

  // Volume flow in another unit is another series: the old one ends, a new one starts.
  await page.goto('/#menu/SysUnitGroup_Menu');
  await edit(page, 'SYSUNITVOLFLOW', (f) => f.locator('select').selectOption({ label: 'l/m' }));
  await expect(row(page, 'SYSUNITVOLFLOW').locator('.value')).toHaveText('l/m');
  await page.goto('/#trend');
  await expect(figure(page, 'MEASVARVOLFLOW')).toHaveCount(2, { timeout: 20000 });
  await expect(figure(page, 'MEASVARVOLFLOW').first().locator('figcaption')).toContainText('(m³/h)');
  await expect(figure(page, 'MEASVARVOLFLOW').first().locator('.chip')).toHaveText('ended');
  await expect(figure(page, 'MEASVARVOLFLOW').last().locator('figcaption')).toContainText('(l/m)');
});
