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

async function checkWithKey(context) {
  const file = path.join(work, 'key.html');
  const made = trace([...QUIZ, '--answers', '--html', file]);
  expect('with the key: status', made.status, 0);
  const { page, errors } = await open(context, file);
  expect('the sheet', (await page.textContent('#sheet')).startsWith('VURIZ quiz: vuriz-trace --quiz 1997 --jobs 1\n'),
    true);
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
  await page.fill('#answer-2', '80');
  await page.click('#save');
  expect('the file to hand in', await page.inputValue('#file'), 'quiz: vuriz-trace --quiz 1997 --jobs 1\n2: 80\n');
  for (const e of errors) failures.push('the sheet: console: ' + e);
  await page.close();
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
