// The lab page's setting controls against the settings table itself, as
// the table's own program prints it (vuriz_setting_table, built from
// kernel/vuriz_settings.h): every setting has one control, in the table's
// order, and no other is there; a switch is a box left unticked; a number
// is a box with the table's bounds and its designed value as the hint; a
// choice is a list of its words, each once, in the table's order, the
// design's shown first and chosen at the start, and a choice of it names
// nothing in the address; each other word, chosen and run, is in the
// address as the setting's value; a rule typed as an expression is a line
// of text, empty, with the design's expression as the hint. Each control
// is labelled with its option and its help.
// Usage: node lab_controls_test.js VURIZ_LAB_HTML VURIZ_SETTING_TABLE
// Exits 77 (skipped) where Chromium or playwright-core is missing.
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { browserOrSkip, scratchFolder } = require('./browser.js');

const [labPage, tableProgram] = process.argv.slice(2);
if (!labPage || !tableProgram) {
  console.error('usage: node lab_controls_test.js VURIZ_LAB_HTML VURIZ_SETTING_TABLE');
  process.exit(2);
}
const { chromium, chromiumPath } = browserOrSkip('the lab\'s controls');
const work = scratchFolder('vuriz-lab-controls-');
const table = JSON.parse(execFileSync(path.resolve(tableProgram), { encoding: 'utf8' }));

const failures = [];
function expect(what, got, want) {
  const g = JSON.stringify(got), w = JSON.stringify(want);
  if (g !== w) failures.push(`${what}: got ${g}, want ${w}`);
}

// The controls as the page has them, in its order.
function controlsOf(page) {
  return page.evaluate(() => [...document.querySelectorAll('#settings [data-setting]')].map(c => ({
    name: c.dataset.setting,
    id: c.id,
    tag: c.tagName.toLowerCase(),
    type: c.type,
    checked: c.checked,
    value: c.value,
    min: c.getAttribute('min'),
    max: c.getAttribute('max'),
    placeholder: c.getAttribute('placeholder'),
    options: c.tagName === 'SELECT' ? [...c.options].map(o => ({ value: o.value, text: o.textContent, selected: o.selected,
      byDefault: o.defaultSelected || c.options[0] === o })) : null,
    label: (() => {  // the label's own words, without the list's
      const label = c.closest('label');
      if (!label) return '';
      const words = label.cloneNode(true);
      for (const own of words.querySelectorAll('select, input')) own.remove();
      return words.textContent.replace(/\s+/g, ' ').trim();
    })(),
  })));
}

async function main() {
  const profile = fs.mkdtempSync(path.join(work, 'profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', e => errors.push(String(e)));
    page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
    await page.goto('file://' + path.resolve(labPage));
    await page.waitForFunction(() => window.labReady === true, null, { timeout: 30000 });
    const controls = await controlsOf(page);
    expect('the settings, one control each, in the table\'s order', controls.map(c => c.name), table.map(r => r.name));
    for (const row of table) {
      const c = controls.find(k => k.name === row.name);
      if (!c) continue;
      const what = `--${row.name}`;
      expect(`${what}: its id`, c.id, 'setting-' + row.name);
      // as the page shows it: each run of blanks and line ends one space (a rule's help is laid out in columns)
      expect(`${what}: its label`, c.label.replace(/\s+/g, ' '), `--${row.name} ${row.help}`.replace(/\s+/g, ' '));
      if (row.kind === 'switch') {
        expect(`${what}: a box`, [c.tag, c.type], ['input', 'checkbox']);
        expect(`${what}: ticked at the start`, c.checked, row.designed);
      } else if (row.kind === 'expression') {
        expect(`${what}: a line of text`, [c.tag, c.type], ['input', 'text']);
        expect(`${what}: its hint, the design's expression`, c.placeholder, row.designed);
        expect(`${what}: empty at the start`, c.value, '');
      } else if (row.kind === 'number') {
        expect(`${what}: a number`, [c.tag, c.type], ['input', 'number']);
        expect(`${what}: its bounds`, [c.min, c.max], [String(row.least), String(row.most)]);
        expect(`${what}: its hint, the designed value`, c.placeholder, String(row.designed));
        expect(`${what}: empty at the start`, c.value, '');
      } else {
        expect(`${what}: the table's words, one a value of its bounds`, row.words.length, row.most - row.least + 1);
        expect(`${what}: a list`, c.tag, 'select');
        const options = c.options || [];
        expect(`${what}: its words, each once, in the table's order`, options.map(o => o.text), row.words);
        expect(`${what}: the design's word chosen at the start`, options.filter(o => o.selected).map(o => o.text),
          [row.designed]);
        expect(`${what}: the design's word the default`, options.filter(o => o.byDefault).map(o => o.text),
          [row.designed]);
        expect(`${what}: the design's word names nothing`, options.filter(o => o.text === row.designed).map(o => o.value),
          ['']);
        expect(`${what}: every other word its own value`, options.filter(o => o.text !== row.designed).map(o => o.value),
          row.words.filter(w => w !== row.designed));
      }
    }
    // Each word that is not the design's, chosen and run: the address names it.
    for (const row of table.filter(r => r.kind === 'choice')) {
      for (const word of row.words.filter(w => w !== row.designed)) {
        const chosen = await page.selectOption('#setting-' + row.name, { label: word }, { timeout: 2000 }).catch(() => null);
        if (!chosen) {
          failures.push(`--${row.name} ${word}: no such word to choose`);
          continue;
        }
        await page.evaluate(() => { document.getElementById('status').textContent = ''; });
        await page.click('#run');
        await page.waitForFunction(() => /ms$|not run/.test(document.getElementById('status').textContent), null,
          { timeout: 30000 });
        const hash = decodeURIComponent(await page.evaluate(() => location.hash));
        if (!hash.split('&').includes(row.name + '=' + word)) failures.push(`--${row.name} ${word}: not in the address ${hash}`);
        expect(`--${row.name} ${word}: run`, /ms$/.test(await page.textContent('#status')), true);
        await page.selectOption('#setting-' + row.name, { label: row.designed }, { timeout: 2000 }).catch(() => null);
      }
    }
    for (const e of errors) failures.push('console: ' + e);
  } finally {
    await context.close();
  }
  for (const f of failures) console.log(f);
  if (failures.length) {
    console.log(`${failures.length} faults`);
    process.exit(1);
  }
  console.log(`the lab's controls of ${table.length} settings agree with the table`);
}

main().catch(e => { console.log(String(e && e.stack || e)); process.exit(1); });
