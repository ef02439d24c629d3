// The editor as a person meets it, on the simulated iPhone: the panels hold
// their content at every window size, the arrange bar keeps one row, names
// stay readable; every sheet holds the focus and gives it back; a
// dangerous question starts on Cancel; page rows answer the keyboard; and
// the search says where its matches are. Screenshots at each size, both
// themes, in both views.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileSession, inPage, openEditor, screenshot, texts, toastSays } from './harness.mjs';

const shared = fileSession({ phone: true });
// The view is a preference the server keeps: each test starts on one page.
async function editor(opts) {
  const o = await openEditor(shared, opts);
  if (await inPage(o.page, (m) => m.client.VIEW) === 'all') await o.page.click('#viewseg [data-view="single"]');
  return o;
}

// Every element of the two side panels that is drawn must lie inside its
// panel, or inside the scrolling box it belongs to; the page list's
// "Changed" marks must be whole. Returns what is out of place.
function spills() {
  const out = [];
  const box = (e) => e.getBoundingClientRect();
  for (const panel of [document.getElementById('pages'), document.getElementById('side')]) {
    if (!panel.offsetParent) continue;
    const p = box(panel);
    for (const e of panel.querySelectorAll('*')) {
      const r = box(e);
      if (!r.width || !r.height || getComputedStyle(e).visibility === 'hidden') continue;
      let scroller = e.parentElement;
      while (scroller !== panel && getComputedStyle(scroller).overflowY === 'visible') scroller = scroller.parentElement;
      const s = box(scroller);
      const name = panel.id + ' ' + e.tagName.toLowerCase() + '.' + e.className + ' "' + e.textContent.slice(0, 30) + '"';
      if (r.left < s.left - 0.5 || r.right > s.right + 0.5) out.push(name + ' across the side of its box');
      if (scroller === panel && getComputedStyle(panel).overflowY === 'visible' && (r.top < p.top - 0.5 || r.bottom > p.bottom + 0.5)) {
        out.push(name + ' below its panel');
      }
    }
  }
  for (const count of document.querySelectorAll('.pcount')) {
    if (count.scrollWidth > count.clientWidth + 0.5) out.push('page row count cut: ' + count.textContent);
  }
  return out;
}

// Whether every drawn element of the bar shares the row of its last
// button, and that button sits at the bar's right end.
function barRows() {
  const bar = document.getElementById('arrangebar');
  const last = document.getElementById('rightpanel').getBoundingClientRect();
  const wrapped = [...bar.children].filter((c) => c.offsetParent)
    .filter((c) => { const r = c.getBoundingClientRect(); return r.bottom <= last.top || r.top >= last.bottom; })
    .map((c) => c.id || c.className);
  const barBox = bar.getBoundingClientRect();
  return { wrapped, atEnd: Math.abs(barBox.right - last.right) < 2 };
}

// WCAG contrast of a text colour over a background colour, both opaque.
function contrast(fg, bg) {
  const lum = (c) => {
    // "rgb(0, 0, 0)", or "color(srgb 0 0 0)" in fractions from color-mix.
    const unit = c.startsWith('color(') ? 1 : 255;
    const [r, g, b] = c.match(/[\d.]+/g).slice(0, 3).map(Number).map((v) => {
      const s = v / unit;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

test('the welcome screen holds the focus until it is dismissed', async () => {
  const { context, page } = await editor();
  assert.equal(await page.isVisible('#welcome'), true);
  await tabsStayIn(page, 'welcome');
  await page.click('#welcomedone');
  assert.equal(await page.isVisible('#welcome'), false);
  await context.close();
});

// Twenty presses of Tab, and of Shift-Tab, keep the focus inside `id`.
async function tabsStayIn(page, id) {
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press(key);
      const inside = await page.evaluate((s) => document.getElementById(s).contains(document.activeElement), id);
      assert.equal(inside, true, id + ': ' + key + ' #' + (i + 1) + ' left it for ' +
        await page.evaluate(() => document.activeElement.outerHTML.slice(0, 80)));
    }
  }
}

const SIZES = [[760, 900], [980, 800], [1100, 800], [1180, 820], [1280, 800], [1366, 768], [1440, 900]];

test('at every window size the panels hold their content, the bar keeps one row, names stay readable', async () => {
  const { context, page, errors } = await editor();
  // Two changed pages, one of them current, so the "Changed" marks show
  // on both kinds of row; two apps selected, so the status line is long.
  await inPage(page, (m) => m.sendOp({ op: 'move', from: 't1.1', to: 't2.0' }));
  await page.click('#selectmode');
  await page.click('#grid .tile.k-app >> nth=0');
  await page.click('#grid .tile.k-app >> nth=1');
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    for (const view of ['single', 'all']) {
      await page.click('#viewseg [data-view="' + view + '"]');
      await page.waitForTimeout(120);  // the refit after a resize
      const at = width + '×' + height + ' ' + view;
      assert.deepEqual(await page.evaluate(spills), [], at);
      const bar = await page.evaluate(barRows);
      if (width >= 1100) assert.deepEqual(bar, { wrapped: [], atEnd: true }, at);
      // The status line is whole: nothing of it lies outside the bar.
      const info = await page.evaluate(() => {
        const s = document.getElementById('selinfo');
        const r = s.getBoundingClientRect();
        const b = document.getElementById('arrangebar').getBoundingClientRect();
        return { text: s.textContent, inside: r.bottom <= b.bottom + 0.5 && r.right <= b.right + 0.5, fits: s.scrollWidth <= s.clientWidth };
      });
      assert.deepEqual(info, { text: '2 selected. Click more apps to add them, or click a selected app to remove it.', inside: true, fits: true }, at);
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        const marks = await page.$$eval('.prow .pcount .warn', (ws) => ws.map((w) => [w.textContent,
          getComputedStyle(w).color, getComputedStyle(w.closest('.prow')).backgroundColor]));
        assert.equal(marks.length, 2, at);
        for (const [text, fg, bg] of marks) {
          assert.equal(text, 'Changed', at);
          assert.ok(contrast(fg, bg) >= 4.5, at + ' ' + scheme + ': Changed at ' + contrast(fg, bg).toFixed(2) + ':1 ' + fg + ' on ' + bg);
        }
        await screenshot(page, 'layout-' + width + 'x' + height + '-' + view + '-' + scheme);
      }
      await page.emulateMedia({ colorScheme: 'light' });
    }
    await page.click('#viewseg [data-view="single"]');
    // The phone's names: at least 9 px on screen, each whole in its title.
    const names = await page.$$eval('#grid .tile', (tiles) => {
      const phone = document.getElementById('phone');
      const scale = phone.getBoundingClientRect().width / phone.offsetWidth;
      return tiles.map((t) => {
        const label = t.querySelector('.label');
        return { title: t.title, label: label ? label.textContent : null,
          px: label ? parseFloat(getComputedStyle(label).fontSize) * scale : null };
      });
    });
    for (const n of names) {
      assert.ok(n.title, width + ': a tile without a title');
      if (n.label === null) continue;
      assert.ok(n.title.includes(n.label), width + ': title ' + n.title + ' for ' + n.label);
      assert.ok(n.px >= 9, width + ': ' + n.label + ' at ' + n.px.toFixed(1) + ' px');
    }
    // The device lines: whole on screen, or whole in their titles.
    const device = await page.$$eval('#devname, #devsub', (lines) => lines.map((l) =>
      ({ fits: l.scrollWidth <= l.clientWidth, whole: l.title === l.textContent && l.textContent !== '' })));
    for (const d of device) assert.ok(d.fits || d.whole, width + ': a device line cut with no title');
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('all pages: each card takes its own height and the bar stays put while the cards scroll', async () => {
  const { context, page } = await editor({ width: 1280, height: 800 });
  await page.click('#viewseg [data-view="all"]');
  const heights = await page.$$eval('#overview .pcard', (cards) => cards.map((c) => c.getBoundingClientRect().height));
  const dock = heights[0];
  assert.ok(dock < Math.max(...heights.slice(1)) / 2, 'the dock card is ' + dock + ' px of ' + heights.join(', '));
  const top = () => page.$eval('#arrangebar', (b) => b.getBoundingClientRect().top);
  const before = await top();
  await page.$eval('#canvas', (c) => c.scrollBy(0, 600));
  assert.ok(await page.$eval('#canvas', (c) => c.scrollTop) > 0);
  assert.equal(await top(), before);
  await context.close();
});

// Each sheet or dialog: how to open it from a focused control, and how to
// close it. Closing gives the focus back to that control.
const SHEETS = [
  { id: 'setmodal', opener: '#settingsbtn', close: 'Escape' },
  { id: 'layoutmodal', opener: '#saved', close: 'Escape' },
  { id: 'reviewmodal', opener: '#apply', close: 'Escape', dirty: true },
  { id: 'askmodal', opener: '#save', close: 'Escape' },
  { id: 'modal', opener: '#grid .tile.k-folder', close: 'Escape', click: true },
  { id: 'stackmodal', opener: '#grid .tile.k-widget >> nth=0', close: 'Escape', click: true, page: 2 },
  { id: 'palette', key: 'Control+k', close: 'Escape' },
  { id: 'sugmodal', opener: '#organise', close: 'Escape' },
];

test('every sheet and dialog holds the focus while open and gives it back when closed', async () => {
  const { context, page, errors } = await editor();
  for (const s of SHEETS) {
    if (s.dirty) await inPage(page, (m) => m.sendOp({ op: 'move', from: 't1.1', to: 't2.0' }));
    if (s.page) await page.click('.prow[data-list="' + s.page + '"]');
    if (s.key) {
      await page.keyboard.press(s.key);
    } else if (s.click) {
      await page.click(s.opener);
    } else {
      await page.focus(s.opener);
      await page.keyboard.press('Enter');
    }
    await page.waitForSelector('#' + s.id, { state: 'visible' });
    await page.waitForFunction((id) => document.getElementById(id).contains(document.activeElement), s.id);
    await tabsStayIn(page, s.id);
    await screenshot(page, 'focus-' + s.id);
    await page.keyboard.press(s.close);
    assert.equal(await page.isVisible('#' + s.id), false, s.id);
    if (s.opener && !s.click) {
      assert.equal(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), s.opener), true,
        s.id + ' gave the focus to ' + await page.evaluate(() => document.activeElement.outerHTML.slice(0, 80)));
    }
    if (s.dirty) await inPage(page, (m) => m.change('/api/undo', {}));
    if (s.page) await page.click('.prow[data-list="1"]');
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a question that could lose work starts on Cancel, so Return keeps the page', async () => {
  const { context, page } = await editor();
  const pages = async () => (await texts(page, '.prow .pname')).length;
  const before = await pages();
  await page.hover('.prow[data-list="2"]');
  await page.focus('.prow[data-list="2"] .pdel');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#askmodal', { state: 'visible' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'askcancel');
  assert.equal(await page.getAttribute('#askok', 'class'), 'danger');
  await page.keyboard.press('Enter');
  assert.equal(await page.isVisible('#askmodal'), false);
  assert.equal(await pages(), before);
  // An ordinary question still starts on its button.
  await page.click('#save');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'askfield');
  await page.keyboard.press('Escape');
  await context.close();
});

test('Return or Space on a page row shows that page, and the row keeps the focus', async () => {
  const { context, page } = await editor();
  for (const [key, list] of [['Enter', '3'], [' ', '2'], ['ArrowDown', '3']]) {
    if (key !== 'ArrowDown') await page.focus('.prow[data-list="' + list + '"]');
    await page.keyboard.press(key === ' ' ? 'Space' : key);
    assert.match(await page.textContent('#pagemeta'), new RegExp('^Page ' + list + ' of '), key);
    assert.equal(await inPage(page, (m) => m.client.SELECTED), Number(list), key);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.list), list, key);
    assert.equal(await page.getAttribute('.prow[data-list="' + list + '"]', 'class'), 'prow current', key);
  }
  await context.close();
});

test('the search counts the apps on no page and names every place it found something, with a way there', async () => {
  const { context, page } = await editor();
  const tray = await texts(page, '#tray .tname');
  assert.ok(tray.includes('Deliveroo'), tray.join(', '));
  await page.fill('#search', 'deliveroo');
  assert.equal(await page.textContent('#selinfo'), '1 app matches “deliveroo”: the apps on no page.');
  assert.deepEqual(await texts(page, '#tray .titem.hit .tname'), ['Deliveroo']);
  // Its link shows the changes panel, where the tray is, when it was hidden.
  await page.click('#rightpanel');
  assert.equal(await page.isVisible('#tray'), false);
  await page.click('#selinfo .searchplace');
  assert.equal(await page.isVisible('#tray .titem.hit'), true);

  // The demo phone: what matches here, and on which pages.
  const found = await inPage(page, (m) => m.client.LISTS.filter((l) => l.index > 1 &&
    l.tiles.some((t) => (t.name || '').toLowerCase().includes('e'))).map((l) => l.index));
  await page.fill('#search', 'e');
  const links = await texts(page, '#selinfo .searchplace');
  assert.ok(links.includes('page ' + found[0]), links.join(', '));
  await page.click('#selinfo .searchplace:text-is("page ' + found[0] + '")');
  assert.equal(await inPage(page, (m) => m.client.SELECTED), found[0]);
  assert.ok(await page.$$eval('#grid .tile.hit', (t) => t.length) > 0);
  await page.fill('#search', '');
  await context.close();
});

test('the failed gate holds the focus; once the gate has gone, nothing on it can take the focus', async () => {
  const { context, page } = await editor();
  assert.equal(await page.evaluate(() => { document.getElementById('helpconnect').focus(); return document.activeElement.id; }), '');
  await page.route('**/api/status', (route) => route.fulfill({ json: { phase: 'error', error: 'Your iPhone is locked.', onboarded: true } }));
  await page.reload();
  await page.waitForSelector('#gateretry', { state: 'visible' });
  await tabsStayIn(page, 'gate');
  await screenshot(page, 'focus-gate-failed');
  await context.close();
});

test('a toast shows its whole sentence, however long', async () => {
  const { context, page } = await editor({ width: 760, height: 900 });
  const sentence = 'Page 3 is full, and so is every other page. Add a new page, and then try again. ' +
    'Nothing was moved, and nothing was sent to your iPhone.';
  await page.evaluate(async (text) => (await pageModule('dialogs.js')).toast(text, 60000), sentence);
  const shown = await page.$eval('#toast', (t) => {
    const box = t.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(t);
    const text = range.getBoundingClientRect();
    return { text: t.textContent, inside: text.left >= box.left && text.right <= box.right && text.bottom <= box.bottom,
      onScreen: box.left >= 0 && box.right <= innerWidth };
  });
  assert.deepEqual(shown, { text: sentence, inside: true, onScreen: true });
  await screenshot(page, 'toast-long');
  await context.close();
});
