// Methods: listed by label with their help, the dialogue in steps, refusals announced, Escape
// aborting, and what a run leaves the device in with the way back.
const { test, expect, screenshot } = require('./serve');

const startTrim = (page) => page.locator('[data-method="TrimmCurrOutp1"] button').click();

test.describe('with service access and the 4 mA point selected', () => {
  test.use({ deviceSets: ['HMISTATELOCKING=Byte:2', 'CURROUTPADJSEL=Byte:1'] });
  test('the trim prompts in dialogs; an abort at the second prompt runs the abort method', async ({ page }) => {
    await page.goto('/#methods');
    await startTrim(page);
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
    await startTrim(page);
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-text')).toHaveText('Connect reference meter');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-input')).toHaveValue('4');
    await page.locator('#prompt-input').fill('4.02');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#method-outcome')).toContainText('completed');
    await expect(page.locator('#transcript')).toContainText('ACTUAL VALUE = 4.02');

    // The fixed loop current the trim leaves is said in words, with the way back, on every view.
    const left = page.locator('#method-left-behind [data-left="fixed-current"]');
    await expect(left).toContainText('fixed');
    await expect(page.locator('#left-behind [data-left="fixed-current"]')).toBeVisible();
    await screenshot(page, 'method-left-behind');
    await left.getByRole('button').click();
    await expect(page.locator('#left-behind')).toBeHidden();
    await expect(left).toHaveCount(0);
  });

  test('a value prompt shows the range and refuses 40 mA; the value is asked again', async ({ page }) => {
    await page.goto('/#methods');
    await startTrim(page);
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-text')).toHaveText('Connect reference meter');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-offered')).toHaveText('4 to 22 mA');
    await page.locator('#prompt-input').fill('40');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#prompt-refused')).toContainText('40 is outside 4 to 22 mA');
    await expect(page.locator('#prompt-refused')).toHaveAttribute('role', 'alert');
    await expect(page.locator('#prompt-dialog')).toBeVisible();
    await expect(page.locator('#prompt-step')).toHaveText('Step 3');
    await page.locator('#prompt-input').fill('4');
    await page.locator('#prompt-ok').click();
    await expect(page.locator('#method-outcome')).toContainText('completed');
  });

  test('Escape at the warning acknowledge aborts the run', async ({ page }) => {
    await page.goto('/#methods');
    await startTrim(page);
    await expect(page.locator('#prompt-text')).toContainText('WARN-Loop should be removed');
    await page.keyboard.press('Escape');
    await expect(page.locator('#prompt-dialog')).toBeHidden();
    await expect(page.locator('#method-outcome')).toContainText('aborted');
    await expect(page.locator('#transcript')).toContainText('operator: abort');
  });
});


test('methods are listed with their help; a method is started by its label', async ({ page }) => {
  await page.goto('/#methods');
  const card = page.locator('[data-method="__GDX__ResetCCFMethod"]');
  await expect(card.locator('h3')).toHaveText('Clear Configuration Changed Flag');
  await expect(card.locator('.help')).toContainText('has to be cleared manually');
  await expect(card.getByRole('button', { name: 'Start Clear Configuration Changed Flag', exact: true })).toBeVisible();
});
