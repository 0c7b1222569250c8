// Opens the quiz's page (vuriz-trace --quiz SEED --html FILE) in the
// installed Chromium: the sheet and a field for each question; with
// --answers, the marks worked out in the page by the rules of --check
// (a table of answers against keys, and the answers typed in marked as
// vuriz-trace --check marks the file the page shows); without, no key in
// the page and no button to check. Seed 1997 with one command, worked out
// by hand in vuriz-trace.1: 2 slice, 80, 300, 231, 200, 243.67.
// Usage: node quiz_page_test.js VURIZ_TRACE_BINARY
// Exits 77 (skipped) where Chromium or playwright-core is missing.
'use strict';

const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { browserOrSkip, scratchFolder } = require('./browser.js');

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node quiz_page_test.js VURIZ_TRACE_BINARY');
  process.exit(2);
}
const { chromium, chromiumPath } = browserOrSkip('the quiz page');

const work = scratchFolder('vuriz-quiz-page-');

const QUIZ = ['--quiz', '1997', '--jobs', '1'];

// Runs vuriz-trace in the work directory; returns its status and output.
function trace(args, input) {
  const r = spawnSync(path.resolve(binary), args, { cwd: work, input });
  return { status: r.status, out: r.stdout.toString() };
}

const failures = [];
function expect(what, got, want) {
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    failures.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
}

async function open(context, file) {
  const page = await context.newPage();
  const errors = [];
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', e => errors.push(String(e)));
  page.on('request', r => { if (!r.url().startsWith('file:')) errors.push('a request left the page: ' + r.url()); });
  await page.goto('file://' + file);
  return { page, errors };
}

// Answers against keys, as vuriz-trace --check marks them (its table in
// tests/quiz_marking_test.cpp has these cases and more).
const CASES = [
  ['pid 4 exit', '4 exit', true], ['exit 4', '4 exit', true], ['4, exit', '4 exit', true],
  ['4', '4 exit', false], ['4 exit 4', '4 exit', false], ['340 ticks', '340', true],
  ['140.004', '140', true], ['140.005', '140', false], ['140.04', '140', false], ['139.995', '140', false],
  ['3e2', '300', false], ['0x8c', '140', false], ['+140', '140', false], ['140.', '140', false],
  ['263.3333333333333', '263.33', true], ['263.3', '263.33', false], ['', '140', false], ['ticks', '140', false],
];

// The typed answers: 1 and 2 right in other forms, 3 right within the
// tolerance, 4 wrong (no exponent), 5 wrong (at the tolerance), 6 left empty.
const TYPED = ['slice, pid 2', '80 ticks', '300.004', '2.2e2', '200.005', ''];

// What a page for a course site needs, checked by script in the page at
// 1280 and at 390 px: a language, every field labelled (its question the
// label, the field under it), headings in order, text of a readable size
// and enough contrast (WCAG AA), nothing wider than the window; in print
// the sheet the width of the page and no buttons; and it says how to hand
// the answers in, not how to run the tool.
async function checkCoursePage(page, what) {
  for (const width of [1280, 390]) {
    await page.setViewportSize({ width, height: 900 });
    const problems = await page.evaluate(() => {
      const found = [];
      if (!document.documentElement.lang) found.push('no lang');
      const shown = e => !e.closest('[hidden]') && getComputedStyle(e).display !== 'none';
      for (const f of document.querySelectorAll('input, textarea, select, button')) {
        if (!shown(f)) continue;
        const name = f.tagName === 'BUTTON' ? f.textContent.trim()
          : [...(f.labels || [])].map(l => l.textContent.trim()).join(' ') || f.getAttribute('aria-label') || '';
        if (name === '') found.push('a field without a label: ' + (f.id || f.tagName));
      }
      for (const field of document.querySelectorAll('#questions input')) {
        const label = field.labels[0].getBoundingClientRect(), box = field.getBoundingClientRect();
        if (box.top < label.bottom - 1 || box.top - label.bottom > 24 || Math.abs(box.left - label.left) > 4) {
          found.push('field ' + field.id + ' not under its question');
        }
      }
      const levels = [...document.querySelectorAll('h1, h2, h3, h4, h5, h6')].map(h => Number(h.tagName[1]));
      if (levels[0] !== 1 || levels.filter(l => l === 1).length !== 1) found.push('not one h1 first: ' + levels);
      levels.forEach((l, i) => { if (i > 0 && l > levels[i - 1] + 1) found.push('a heading level skipped: ' + levels); });
      const luminance = c => {
        const [r, g, b] = c.match(/[\d.]+/g).slice(0, 3).map(Number).map(v => {
          v /= 255;
          return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const background = e => {
        for (; e; e = e.parentElement) {
          const c = getComputedStyle(e).backgroundColor;
          if (!/^rgba\(.*,\s*0\)$|transparent/.test(c)) return c;
        }
        return 'rgb(255, 255, 255)';
      };
      for (const e of document.body.querySelectorAll('*')) {
        const text = [...e.childNodes].filter(n => n.nodeType === 3).map(n => n.textContent).join('').trim();
        if (text === '' || !shown(e)) continue;
        const style = getComputedStyle(e), size = parseFloat(style.fontSize);
        const a = luminance(style.color), b = luminance(background(e));
        const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
        if (ratio < (large ? 3 : 4.5)) found.push('contrast ' + ratio.toFixed(2) + ' of ' + e.tagName + ' ' + text.slice(0, 30));
        if (size < 14) found.push('text of ' + size + 'px: ' + text.slice(0, 30));
      }
      if (parseFloat(getComputedStyle(document.body).fontSize) < 16) found.push('body text under 16px');
      if (document.documentElement.scrollWidth > window.innerWidth) {
        found.push('wider than the window: ' + document.documentElement.scrollWidth);
      }
      return found;
    });
    for (const p of problems) failures.push(`${what} at ${width} px: ${p}`);
  }
  await page.emulateMedia({ media: 'print' });
  const print = await page.evaluate(() => ({
    fills: document.querySelector('main').getBoundingClientRect().width >= 0.95 * document.documentElement.clientWidth,
    buttons: [...document.querySelectorAll('button')].some(b => getComputedStyle(b).display !== 'none' &&
      b.getBoundingClientRect().width > 0),
  }));
  await page.emulateMedia({ media: 'screen' });
  expect(what + ': in print the sheet fills the page', print.fills, true);
  expect(what + ': in print no buttons', print.buttons, false);
  const text = await page.textContent('main');
  expect(what + ': no command to run', /--check|vuriz-trace --quiz \d+ --jobs 1 --/.test(text), false);
  expect(what + ': says how to hand in', text.includes('hand it in as your teacher asks'), true);
  await page.setViewportSize({ width: 1280, height: 900 });
}

async function checkWithKey(context) {
  const file = path.join(work, 'key.html');
  const made = trace([...QUIZ, '--answers', '--html', file]);
  expect('with the key: status', made.status, 0);
  const { page, errors } = await open(context, file);
  expect('the quiz line', await page.textContent('#quiz-line'), 'quiz: vuriz-trace --quiz 1997 --jobs 1');
  expect('the commands', await page.locator('#workload .commands li').allTextContents(), ['tick 9: test2, pid 4']);
  await checkCoursePage(page, 'with the key');
  expect('a field a question', await page.locator('#answers input').count(), 6);
  const marked = await page.evaluate(cases => cases.map(([g, e]) => isRight(g, e)), CASES);
  CASES.forEach(([given, key, right], i) => expect(`'${given}' against '${key}'`, marked[i], right));
  for (let i = 0; i < TYPED.length; i++) await page.fill('#answer-' + (i + 1), TYPED[i]);
  await page.click('#check');
  const marks = [];
  for (let i = 1; i <= 6; i++) marks.push(await page.textContent('#mark-' + i));
  expect('the marks', marks.map(m => m.split(':')[0]), ['right', 'right', 'right', 'wrong', 'wrong', 'missing']);
  expect('a wrong one tells its rule', marks[3].startsWith('wrong: wait is turnaround - ticks'), true);
  expect('never the answer', marks.some(m => m.includes('220') || m.includes('200')), false);
  expect('the score', await page.textContent('#score'), '3 of 6 right');
  await page.click('#save');
  const handedIn = await page.inputValue('#file');
  expect('the file to hand in', handedIn,
    'quiz: vuriz-trace --quiz 1997 --jobs 1\n1: slice, pid 2\n2: 80 ticks\n3: 300.004\n4: 2.2e2\n5: 200.005\n');
  const checked = trace([...QUIZ, '--check', '-'], handedIn);
  expect('--check of that file', checked.out,
    '1: right\n2: right\n3: right\n4: wrong: wait is turnaround - ticks charged - ticks slept: its taken and ' +
    'exit lines and the tick lines that charge it\n5: wrong: count the lines printed while it holds the processor, from each switch line that ' +
    'chooses it to the next\n6: missing\n3 of 6 right\n');
  for (const e of errors) failures.push('with the key: console: ' + e);
  await page.close();
}

async function checkWithoutKey(context) {
  const file = path.join(work, 'sheet.html');
  const made = trace([...QUIZ, '--html', file]);
  expect('the sheet: status', made.status, 0);
  expect('no key in the page', fs.readFileSync(file, 'utf8').includes('"answer"'), false);
  const { page, errors } = await open(context, file);
  expect('no button to check', await page.isVisible('#check'), false);
  await checkCoursePage(page, 'the sheet');
  await page.fill('#answer-2', '80');
  await page.click('#save');
  expect('the file to hand in', await page.inputValue('#file'), 'quiz: vuriz-trace --quiz 1997 --jobs 1\n2: 80\n');
  for (const e of errors) failures.push('the sheet: console: ' + e);
  await page.close();
  // A student's sheet names the student, not the seed, and the file to hand in.
  fs.writeFileSync(path.join(work, 'class-key'), 'a key\n');
  const own = path.join(work, 'ana.html');
  expect("ana's sheet: status", trace(['--student', 'ana', '--class-key', 'class-key', '--html', own]).status, 0);
  const mine = await open(context, own);
  expect("ana's sheet: its title", await mine.page.textContent('h1'), 'VURIZ quiz for ana');
  expect("ana's sheet: its line", await mine.page.textContent('#quiz-line'), 'quiz: vuriz-trace --student ana');
  expect("ana's sheet: no seed", /--quiz/.test(fs.readFileSync(own, 'utf8')), false);
  expect("ana's sheet: the file to hand in", (await mine.page.textContent('#hand-in')).includes('named ana.txt'), true);
  await checkCoursePage(mine.page, "ana's sheet");
  await mine.page.close();
}

async function main() {
  const profile = fs.mkdtempSync(path.join(work, 'profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 900 },
  });
  try {
    await checkWithKey(context);
    await checkWithoutKey(context);
  } finally {
    await context.close();
  }
  for (const f of failures) console.log(f);
  if (failures.length) {
    console.log(`${failures.length} faults`);
    process.exit(1);
  }
  console.log('quiz pages checked: with the key and without');
}

main().catch(e => { console.log(String(e && e.stack || e)); process.exit(1); });
