// Phone, keyboard and screen readers: the main views at 390x844 without sideways scrolling and
// with targets of 24 px or more, the skip link, the tree by arrow keys, and axe-core's scan.
const { test, expect, screenshot, axeFindings, row } = require('./serve');

const VIEWS = [
  ['landing', '/#menu/root_menu', '#menu-title'],
  ['current-output', '/#menu/CurrOutp1Group_Menu', 'tr.row[data-name="CURROUTPTIMECONST"]'],
  ['diagnosis', '/#diagnosis', '#menu-title'],
  ['methods', '/#methods', '#method-list'],
  ['trend', '/#trend', '#trend-sources'],
  ['configuration', '/#config', '#config-upload'],
];

// Controls smaller than 24x24 px, and whether the page scrolls sideways.
async function layoutFaults(page) {
  return page.evaluate(() => {
    const small = [];
    for (const e of document.querySelectorAll('a[href], button, input, select, summary, [role=treeitem], [tabindex="0"]')) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;  // not shown
      if (e.classList.contains('skip-link') || e.id === 'view') continue;
      if (r.width < 24 || r.height < 24) small.push(`${e.tagName.toLowerCase()} "${(e.getAttribute('aria-label') || e.textContent).trim().slice(0, 30)}" ${Math.round(r.width)}x${Math.round(r.height)}`);
    }
    const d = document.documentElement;
    return { sideways: d.scrollWidth - d.clientWidth, small };
  });
}

test.describe('on a 390x844 phone', () => {
  test.use({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  test('the main views fit the width and every control is a 24 px target', async ({ page }) => {
    for (const [name, url, ready] of VIEWS) {
      await page.goto(url);
      await expect(page.locator(ready).first()).toBeVisible();
      if (name === 'current-output') {
        await row(page, 'CURROUTPTIMECONST').locator('.edit-button').click();
        await expect(page.locator('form[data-edit="CURROUTPTIMECONST"]')).toBeVisible();
      }
      await page.locator('#tree-toggle').click();
      await expect(page.locator('#tree')).toBeVisible();
      const faults = await layoutFaults(page);
      expect(faults.sideways, `${name} scrolls sideways`).toBeLessThanOrEqual(0);
      expect(faults.small, `${name}: targets under 24 px`).toEqual([]);
      await page.locator('#tree-toggle').click();
      await screenshot(page, `phone-${name}`);
    }
    expect(await axeFindings(page)).toEqual([]);
  });
});

test('keyboard: the skip link, the tree by arrow keys, Enter opens a menu', async ({ page }) => {
  await page.goto('/');
  await expect(page.locator('#menu-title')).toHaveText('Online');
  await page.keyboard.press('Tab');
  await expect(page.locator('#skip-link')).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.locator('#view')).toBeFocused();

  const tree = page.locator('#tree');
  const current = tree.locator('[role=treeitem][tabindex="0"]');
  await expect(current).toHaveCount(1);
  await current.focus();
  await page.keyboard.press('ArrowDown');  // the root's first sub-menu
  const main = tree.locator('[role=treeitem]:focus');
  await expect(main).toHaveAttribute('aria-expanded', 'false');
  await page.keyboard.press('ArrowRight');
  await expect(main).toHaveAttribute('aria-expanded', 'true');
  await page.keyboard.press('ArrowRight');
  await expect(tree.locator('[role=treeitem]:focus')).toHaveText('BLOCK SELECTION');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await expect(main).toHaveAttribute('aria-expanded', 'false');
  await page.keyboard.press('End');
  await expect(tree.locator('[role=treeitem]:focus')).toHaveText('Diagnosis');
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await expect(page.locator('#menu-title')).toHaveText('BLOCK SELECTION');
  await expect(tree.locator('[aria-current=page]')).toHaveText('BLOCK SELECTION');

  // The search keeps what matches and the branches leading to it.
  await page.locator('#tree-search').fill('current out');
  await expect(tree.locator('[role=treeitem]:visible', { hasText: 'CURRENT OUTPUT' })).toBeVisible();
  await expect(tree.getByRole('treeitem', { name: 'TOTALIZERS' })).toBeHidden();
  await page.locator('#tree-search').press('Enter');
  await page.keyboard.press('Enter');
  await expect(page.locator('#menu-title')).toHaveText('CURRENT OUTPUT');
});

test('axe-core finds nothing serious or critical in the main views', async ({ page }) => {
  await page.setViewportSize({ width: 1366, height: 768 });
  const findings = [];
  for (const [name, url, ready] of VIEWS) {
    await page.goto(url);
    await expect(page.locator(ready).first()).toBeVisible();
    if (name === 'current-output') {
      await row(page, 'CURROUTPTIMECONST').locator('.edit-button').click();
      await page.locator('form[data-edit="CURROUTPTIMECONST"] input').fill('250');
      await page.locator('form[data-edit="CURROUTPTIMECONST"] button[type=submit]').click();
      await expect(page.locator('[data-error="CURROUTPTIMECONST"]')).not.toBeEmpty();
    }
    await screenshot(page, `desktop-${name}`);
    for (const f of await axeFindings(page)) findings.push(`${name}: ${f}`);
  }
  expect(findings).toEqual([]);
});
