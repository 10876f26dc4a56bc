// Target lists in a real browser: adding from Tonight, Tonight narrowed to a list, and an entry
// whose object is gone shown as unknown.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, ready, on_screen } from '../support/browser.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

test('add from Tonight to a new list, narrow Tonight to it, see a vanished target marked unknown', async (t) => {
  await on_screen(browser, t, { screen: 'tonight' }, async (page, program, errors) => {
    const count = page.locator('#tonight-count');
    await page.locator('#f-text').fill('M 31');
    await page.getByRole('button', { name: 'Add Andromeda Galaxy to a list' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add Andromeda Galaxy to a list' });
    // No list yet: the dialog offers a new one straight away.
    await dialog.getByLabel('Name of the new list').fill('Autumn galaxies');
    await dialog.getByLabel('Note').fill('needs two panels');
    await dialog.getByRole('button', { name: 'Add' }).click();
    await dialog.waitFor({ state: 'detached' });
    const [list] = await program.api('GET', '/api/lists');
    assert.equal(list.name, 'Autumn galaxies');
    assert.equal(list.count, 1);

    // Another entry through the API: an own target that is deleted afterwards.
    const { id: custom } = await program.api('POST', '/api/catalog/custom', { name: 'Faint blob', ra: '1', dec: '40' });
    await program.api('POST', `/api/lists/${list.id}/entries`, { object_id: custom, note: 'from last year' });
    await program.api('POST', `/api/lists/${list.id}/entries`, { object_id: 'm33' });
    await program.api('DELETE', `/api/catalog/custom/${custom}`);

    await page.locator('#f-text').fill('');
    await page.reload();
    await ready(page, 'tonight');
    await page.locator('#f-list').selectOption({ label: 'Autumn galaxies (3)' });
    await assert.doesNotReject(count.getByText('2 of 197 objects · 1 of the list not among tonight’s objects').waitFor());
    const shown = await page.locator('.vt-row .obj-link').allTextContents();
    assert.deepEqual(shown.sort(), ['Andromeda Galaxy', 'Triangulum Galaxy']);
    // The choice is kept for the next visit.
    await page.reload();
    await ready(page, 'tonight');
    await assert.doesNotReject(count.getByText('2 of 197 objects', { exact: false }).waitFor());

    await page.goto(`${program.url}#/lists/${list.id}`);
    await ready(page, 'lists');
    await assert.doesNotReject(page.getByRole('heading', { name: 'Autumn galaxies' }).waitFor());
    const rows = page.locator('.list-entries tbody tr');
    assert.equal(await rows.count(), 3);
    assert.equal(await rows.nth(0).getByRole('link').textContent(), 'Andromeda Galaxy');
    assert.equal(await rows.nth(0).locator('input.note').inputValue(), 'needs two panels');
    const missing = rows.nth(1);
    assert.equal(await missing.locator('.unknown').textContent(), custom);
    assert.equal(await missing.getByText('unknown object').count(), 1);
    assert.equal(await missing.locator('input.note').inputValue(), 'from last year');
    await assert.doesNotReject(page.getByText('3 objects · 1 unknown on this PC').waitFor());

    // A note edited on the list screen is stored.
    await rows.nth(2).locator('input.note').fill('Ha and OIII');
    await rows.nth(2).locator('input.note').press('Enter');
    await page.locator('#live', { hasText: 'Note saved' }).waitFor({ state: 'attached' });
    assert.equal((await program.api('GET', `/api/lists/${list.id}`)).entries[2].note, 'Ha and OIII');

    await page.getByRole('button', { name: 'Rename' }).click();
    await page.getByLabel('New name of the list').fill('Autumn, wide fields');
    await page.getByRole('button', { name: 'Save' }).click();
    await assert.doesNotReject(page.getByRole('heading', { name: 'Autumn, wide fields' }).waitFor());
    // Deleting asks first; the objects stay in the catalogue.
    await page.getByRole('button', { name: 'Delete list' }).click();
    await page.getByRole('dialog', { name: 'Confirm' }).getByRole('button', { name: 'Delete' }).click();
    await assert.doesNotReject(page.getByText('No list yet').waitFor());
    assert.deepEqual(await program.api('GET', '/api/lists'), []);
    assert.deepEqual(errors, []);
  });
});
