// Drives the lab's page (vuriz-lab.html) in the installed Chromium, opened
// from disk: edits a workload (a misspelt name among the commands), runs
// it, steps its cursor and sees the address follow, follows a permalink,
// walks back and forward through the runs tried, sees a refused setting
// and a run that comes to wait said, runs a CMD given at start-up, and
// makes and marks a quiz, which
// must read and mark as vuriz-trace --quiz and --check do. The page must
// log no error and ask for nothing beyond its own file.
// Usage: node lab_test.js VURIZ_LAB_HTML VURIZ_TRACE_BINARY
// Exits 77 (skipped) where Chromium or playwright-core is missing.
'use strict';

const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { browserOrSkip, scratchFolder } = require('./browser.js');

const [labPage, traceBinary] = process.argv.slice(2);
if (!labPage || !traceBinary) {
  console.error('usage: node lab_test.js VURIZ_LAB_HTML VURIZ_TRACE_BINARY');
  process.exit(2);
}
const { chromium, chromiumPath } = browserOrSkip('the lab');

const work = scratchFolder('vuriz-lab-');

const failures = [];
function expect(what, got, want) {
  if (got !== want) failures.push(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

// vuriz-trace's standard output for args, run in an empty directory with
// files written into it first; all of it, past spawnSync's default of 1 MiB.
function trace(args, files = {}) {
  const dir = fs.mkdtempSync(path.join(work, 'run-'));
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
  return spawnSync(path.resolve(traceBinary), args, { cwd: dir, encoding: 'utf8', maxBuffer: 1 << 28 }).stdout;
}

const pageUrl = 'file://' + path.resolve(labPage);

// Opens the lab at address and waits for its first run to be shown.
async function open(context, address = '') {
  const page = await context.newPage();
  const errors = [];
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', e => errors.push(String(e)));
  page.on('request', r => { if (!/^(file|about|blob):/.test(r.url())) errors.push('a request left the page: ' + r.url()); });
  await page.goto(pageUrl + address);
  await page.waitForFunction(() => window.labReady === true, null, { timeout: 30000 });
  return { page, errors, frame: page.frameLocator('#view') };
}

// Clicks Run and waits for the run to be shown (or refused).
async function run(page) {
  await page.evaluate(() => { window.labTimes = null; document.getElementById('status').textContent = ''; });
  await page.click('#run');
  await page.waitForFunction(() => /ms$|not run/.test(document.getElementById('status').textContent), null, { timeout: 30000 });
}

const hash = page => page.evaluate(() => decodeURIComponent(location.hash));
const frameTick = async frame => Number(await frame.locator('#tick').textContent());

// A workload typed in: test1 at 100, a misspelt tset2 at 150, 5 ticks a
// slice. The page opens on the run's first event, init's start, the first
// of tick 0's events. Init holds the first slice, of 5 ticks, so the first
// switch is at tick 5, the next one 5 ticks later; the cursor is in the
// address each time.
async function checkEditRunStep(context) {
  const { page, errors, frame } = await open(context);
  await page.click('#add-command');
  await page.click('#add-command');
  const ticks = page.locator('#workload input.tick'), programs = page.locator('#workload input.program');
  await ticks.nth(0).fill('100');
  await programs.nth(0).fill('test1');
  await ticks.nth(1).fill('150');
  await programs.nth(1).fill('tset2');
  await page.fill('#setting-slice', '5');
  // The list a program input offers: the built-in programs in the table's
  // order, which begins with those the start-up starts, one of each.
  const started = trace([]).split('\n').map(line => /^# 0 start \d+ (\S+)\.c$/.exec(line)).filter(m => m).map(m => m[1]);
  const listed = await page.$$eval('#programs option', os => os.map(o => o.value));
  expect('edit: the list of programs', JSON.stringify(listed.slice(0, started.length)), JSON.stringify(started));
  await run(page);
  expect('edit: the address', await hash(page), '#at=100:test1,150:tset2&slice=5&tick=0&event=1');
  const about = await frame.locator('#about').textContent();
  expect('edit: five processes (tset2 starts none)', about.startsWith('5 processes'), true);
  expect('edit: the lab line', about.includes('Lab settings: sleep=off slice=5 tick-steps=4.'), true);
  expect('edit: the misspelt command to come', (await frame.locator('#commands').textContent()).includes(
    'COMMAND tset2: given with --at for tick 150, to come'), true);
  await frame.locator('#next-tick').press('End');
  expect('edit: the misspelt command taken by the end', (await frame.locator('#commands').textContent()).includes(
    'COMMAND tset2: given with --at for tick 150, taken at tick'), true);
  expect('edit: the address at the end', (await hash(page)).endsWith('&tick=' + await frameTick(frame)), true);
  await frame.locator('#next-tick').press('Home');
  await page.click('#output-box summary');
  await page.waitForFunction(() => document.getElementById('output').textContent !== '');
  const output = await page.locator('#output').textContent();
  expect('edit: the shell reports the misspelt name', output.includes('Command is tset2\nruntime err: tset2 file not found\n'), true);
  await frame.locator('#next-switch').click();
  expect('step: init\'s slice ends at tick 5', await frameTick(frame), 5);
  expect('step: the address follows', await hash(page), '#at=100:test1,150:tset2&slice=5&tick=5');
  await frame.locator('#next-switch').click();
  expect('step: the next slice ends at tick 10', await frameTick(frame), 10);
  await frame.locator('#next-tick').click();
  expect('step: one tick on', (await hash(page)).endsWith('&tick=11'), true);

  // Another run, then back to this one and forward again.
  await page.click('#workload .remove');
  await page.click('#workload .remove');
  await page.fill('#setting-slice', '');
  await run(page);
  expect('second run: the address', await hash(page), '#at=&tick=0&event=1');
  expect('second run: the default run', (await frame.locator('#about').textContent()).startsWith('4 processes'), true);
  await page.goBack();
  await page.waitForFunction(() => /ms$/.test(document.getElementById('status').textContent) &&
    document.querySelectorAll('#workload tbody tr').length === 2, null, { timeout: 30000 });
  expect('back: the address', await hash(page), '#at=100:test1,150:tset2&slice=5&tick=11');
  expect('back: the workload in the editor', await programs.nth(1).inputValue(), 'tset2');
  expect('back: the slice in its box', await page.inputValue('#setting-slice'), '5');
  expect('back: the run of that workload', (await frame.locator('#about').textContent()).startsWith('5 processes'), true);
  await page.waitForFunction(() => document.querySelector('#view').contentDocument?.getElementById('tick')?.textContent === '11');
  await page.goForward();
  await page.waitForFunction(() => document.querySelectorAll('#workload tbody tr').length === 0 &&
    /^4 processes/.test(document.querySelector('#view').contentDocument?.getElementById('about')?.textContent), null, { timeout: 30000 });
  expect('forward: the address', await hash(page), '#at=&tick=0&event=1');
  for (const e of errors) failures.push('edit: console: ' + e);
  await page.close();
}

// The README's permalink: test1 given at tick 100, 5 ticks a slice, at
// tick 140. The recharges come every 15 ticks from 20, so the shell's
// slice from 95 ends at 100, before a poll at 100: it takes the command at
// the recharge of 110. Five records then: recharge at 130, the shell to
// 135, pid 2 to 140, and at 140 pid 3 chosen. Then a run with sleeping on.
async function checkPermalink(context) {
  const readme = await open(context, '#at=100:test1&slice=5&tick=140');
  expect('README permalink: the cursor', await frameTick(readme.frame), 140);
  expect('README permalink: taken at 110', await readme.frame.locator('#commands').textContent(),
    'COMMAND test1: given with --at for tick 100, taken at tick 110');
  expect('README permalink: the choice', await readme.frame.locator('#reason').textContent(),
    'the slice of test1 (pid 2) was used up; test2 (pid 3) is the first in the queue with the most ticks left, 5.');
  expect('README permalink: the slice in its box', await readme.page.inputValue('#setting-slice'), '5');
  // A link followed within the open page: the default run at tick 160, where test1 (pid 2) is chosen.
  await readme.page.evaluate(() => { location.hash = '#at=&tick=160'; });
  await readme.page.waitForFunction(() => /^4 processes/.test(
    document.querySelector('#view').contentDocument?.getElementById('about')?.textContent), null, { timeout: 30000 });
  expect('link followed: the cursor', await frameTick(readme.frame), 160);
  expect('link followed: the choice', await readme.frame.locator('#reason').textContent(),
    'the slice of ravov (pid 1) was used up; test1 (pid 2) is the first in the queue with the most ticks left, 20.');
  expect('link followed: the slice box emptied', await readme.page.inputValue('#setting-slice'), '');
  for (const e of readme.errors) failures.push('README permalink: console: ' + e);
  await readme.page.close();

  const { page, errors, frame } = await open(context, '#at=100:test1&sleep&tick=140');
  expect('permalink: the cursor', await frameTick(frame), 140);
  expect('permalink: the slider', await frame.locator('#slider').inputValue(), '140');
  expect('permalink: sleep ticked', await page.isChecked('#setting-sleep'), true);
  expect('permalink: the command', await page.inputValue('#workload input.program'), 'test1');
  expect('permalink: the run', (await frame.locator('#about').textContent()).includes('sleep=on'), true);
  for (const e of errors) failures.push('permalink: console: ' + e);
  await page.close();

  // A tick past the end: the cursor at the end, and the address says so.
  // One event back is within tick 340, where test1 is chosen, prints its
  // last line and ends: that event's link opens on it again.
  const end = await open(context, '#at=&tick=99999');
  expect('past the end: the address', await hash(end.page), '#at=&tick=340');
  await end.frame.locator('#next-tick').press(',');
  const address = await hash(end.page);
  expect('an event: its address', /^#at=&tick=340&event=\d+$/.test(address), true);
  const now = await end.frame.locator('#event').textContent();
  const again = await open(context, address);
  expect('an event\'s link: the address kept', await hash(again.page), address);
  expect('an event\'s link: the same event', await again.frame.locator('#event').textContent(), now);
  for (const e of [...end.errors, ...again.errors]) failures.push('event link: console: ' + e);
  await end.page.close();
  await again.page.close();
}

// The rules' settings, choices of words: from the address into their
// lists and the run, and a word the module does not know refused with
// vuriz-trace's words.
async function checkChoices(context) {
  const { page, errors, frame } = await open(context, '#at=&recharge=half&choose=first&tick=20');
  expect('choices: recharge in its list', await page.inputValue('#setting-recharge'), 'half');
  expect('choices: choose in its list', await page.inputValue('#setting-choose'), 'first');
  expect('choices: the run', (await frame.locator('#about').textContent()).includes('recharge=half choose=first'), true);
  await page.selectOption('#setting-choose', '');
  await run(page);
  expect('choices: choose as designed again', await hash(page), '#at=&recharge=half&tick=0&event=1');
  await page.evaluate(() => { location.hash = '#at=&recharge=halve'; });
  await page.waitForFunction(() => /not run/.test(document.getElementById('status').textContent));
  expect('choices: a word refused', await page.textContent('#messages'),
    "vuriz-lab: --recharge wants reset or half, not 'halve'\n");
  for (const e of errors) failures.push('choices: console: ' + e);
  await page.close();
}

// A slice the module refuses, said with vuriz-trace's words; a second
// shell, whose system comes to wait, stopped and said.
async function checkRefusedAndWaiting(context) {
  const { page, errors, frame } = await open(context, '#at=&slice=0');
  expect('refused: the status', await page.textContent('#status'), 'not run: see the message below');
  expect('refused: the message', await page.textContent('#messages'),
    "vuriz-lab: --slice wants a number from 1 to 1000, not '0'\n");
  await page.fill('#setting-slice', '');
  await page.click('#add-command');
  await page.locator('#workload input.tick').fill('10');
  await page.locator('#workload input.program').fill('ravov');
  await run(page);
  expect('waiting: the status', (await page.textContent('#status')).startsWith(
    'the run was stopped by the lab, as only waiting processes were left'), true);
  expect('waiting: the page says so', (await frame.locator('#about').textContent()).includes(
    'the run stopped by the lab, as only waiting processes were left'), true);
  for (const e of errors) failures.push('refused: console: ' + e);
  await page.close();
}

// A rule typed as expressions, from a permalink: each in its box, the run
// named by them, and the run the same as vuriz-trace's with them; then a
// bad expression refused with the place of its fault, in vuriz-trace's
// words, and a division by zero of the run said with its tick, pid and
// expression: init's first slice ends at tick 20, and the choice weighs
// init and the shell before test1, pid 2.
async function checkTypedRule(context) {
  const weight = 'waited > 30 ? 100 : counter';
  const refill = 'slept % 7 + slice';
  const { page, errors, frame } = await open(context,
    '#at=100:test1&sleep&weight=' + encodeURIComponent(weight) + '&refill=' + encodeURIComponent(refill));
  expect('typed: the weight in its box', await page.inputValue('#setting-weight'), weight);
  expect('typed: the refill in its box', await page.inputValue('#setting-refill'), refill);
  expect('typed: the page names them', (await frame.locator('#about').textContent()).includes(
    'sleep=on slice=20 tick-steps=4 weight=waited>30?100:counter refill=slept%7+slice'), true);
  await page.click('#output-box summary');
  await page.waitForFunction(() => document.getElementById('output').textContent !== '');
  expect('typed: the run of vuriz-trace --html', await page.textContent('#output'),
    trace(['--html', 'page.html', '--at', '100:test1', '--sleep', '--weight', weight, '--refill', refill]));
  await page.evaluate(() => { location.hash = '#at=&weight=counter%20%2B'; });
  await page.waitForFunction(() => /not run/.test(document.getElementById('status').textContent));
  expect('typed: refused', await page.textContent('#messages'),
    "vuriz-lab: --weight 'counter +': at character 10: a number, a figure, min, max or '(' expected, found the end\n");
  await page.evaluate(() => { location.hash = '#at=&weight=100%20%2F%20(pid%20-%202)'; });
  await page.waitForFunction(() => /status 1;/.test(document.getElementById('status').textContent));
  expect('typed: a fault of the run', await page.textContent('#messages'),
    "vuriz: tick 20, pid 2: the weight '100 / (pid - 2)' fails: division by zero\n");
  for (const e of errors) failures.push('typed: console: ' + e);
  await page.close();
}

// A command file at start-up, from the address: two test2 processes that
// share one loop counter print 240 lines, and the run prints all that
// vuriz-trace --html prints in a directory with that CMD.
async function checkCommandFile(context) {
  const { page, errors } = await open(context, '#at=&cmd=COMMAND%20test2');
  expect('CMD: in its box', await page.inputValue('#cmd'), 'COMMAND test2');
  await page.click('#output-box summary');
  await page.waitForFunction(() => document.getElementById('output').textContent !== '');
  const output = await page.textContent('#output');
  expect('CMD: 240 lines of test2', output.split('\n').filter(line => line.startsWith('>>>>>> 2222 ')).length, 240);
  expect('CMD: the run of vuriz-trace --html', output,
    trace(['--html', 'page.html'], { CMD: 'COMMAND test2\n' }));
  for (const e of errors) failures.push('CMD: console: ' + e);
  await page.close();
}

// The quiz of seed 7: the problem as vuriz-trace --quiz 7 prints it, and
// answers marked as --check marks them, all right and then one wrong.
async function checkQuiz(context) {
  const { page, errors } = await open(context);
  await page.fill('#quiz-seed', '7');
  await page.click('#quiz-make');
  await page.waitForFunction(() => document.getElementById('quiz-problem').textContent.startsWith('VURIZ quiz'));
  expect('quiz: the problem', await page.textContent('#quiz-problem'), trace(['--quiz', '7']));
  const key = trace(['--quiz', '7', '--answers']).split('# answer key')[1].split('\n').slice(1).join('\n');
  const wrong = key.replace(/^1: .*$/m, '1: 99999');
  for (const [name, answers] of [['right', key], ['one wrong', wrong]]) {
    await page.fill('#quiz-answers', answers);
    await page.evaluate(() => { document.getElementById('quiz-marks').textContent = ''; });
    await page.click('#quiz-mark');
    await page.waitForFunction(() => document.getElementById('quiz-marks').textContent !== '');
    expect('quiz: marks, ' + name, await page.textContent('#quiz-marks'),
      trace(['--quiz', '7', '--check', 'answers'], { answers }));
  }
  expect('quiz: all right', trace(['--quiz', '7', '--check', 'answers'], { answers: key }).includes('6 of 6 right'), true);
  // The quiz line a file names is read as --check reads it: the same quiz
  // however written is marked; another quiz's file is refused, as --check refuses it.
  for (const [name, line, right] of [['same quiz', 'vuriz-trace --level 2 --qui=7', true],
    ['another seed', 'vuriz-trace --quiz 8', false], ['another level', 'vuriz-trace --quiz 7 --level 3', false]]) {
    const answers = 'quiz: ' + line + '\n' + key;
    await page.fill('#quiz-answers', answers);
    await page.evaluate(() => { document.getElementById('quiz-marks').textContent = ''; });
    await page.click('#quiz-mark');
    await page.waitForFunction(() => document.getElementById('quiz-marks').textContent !== '');
    const marks = await page.textContent('#quiz-marks');
    const checked = spawnSync('/bin/sh', ['-c', JSON.stringify(path.resolve(traceBinary)) +
      ' --quiz 7 --check - 2>&1'], { input: answers, encoding: 'utf8' });
    expect('quiz: ' + name + ', as --check', marks.replace(/^vuriz-lab: answers/, 'vuriz-trace: standard input'),
      checked.stdout);
    expect('quiz: ' + name + ', marked', marks.includes('6 of 6 right'), right);
  }
  // The level, questions and kinds controls make the problem vuriz-trace makes of them; a
  // sheet's quiz line, however written, opens its problem, a kind asked only with --kinds too.
  await page.selectOption('#quiz-level', '3');
  await page.fill('#quiz-questions', '4');
  await page.fill('#quiz-kinds', 'wait,end,holder,taken,lines');
  await page.evaluate(() => { document.getElementById('quiz-problem').textContent = ''; });
  await page.click('#quiz-make');
  await page.waitForFunction(() => document.getElementById('quiz-problem').textContent !== '');
  expect('quiz: level, questions and kinds', await page.textContent('#quiz-problem'),
    trace(['--quiz', '7', '--level', '3', '--questions', '4', '--kinds', 'wait,end,holder,taken,lines']));
  const line = 'vuriz-trace --kinds=round-robin,passed-over --quiz 3 --lev 3 --recharge half';
  await page.fill('#quiz-line', line);
  await page.evaluate(() => { document.getElementById('quiz-problem').textContent = ''; });
  await page.click('#quiz-open');
  await page.waitForFunction(() => document.getElementById('quiz-problem').textContent !== '');
  const opened = trace(line.split(' ').slice(1));
  expect('quiz: a sheet\'s line opened', await page.textContent('#quiz-problem'), opened);
  expect('quiz: round robin asked', opened.includes('round robin'), true);
  const key5 = trace([...line.split(' ').slice(1), '--answers']).split('# answer key')[1].split('\n').slice(1).join('\n');
  await page.fill('#quiz-answers', 'quiz: ' + line + '\n' + key5);
  await page.evaluate(() => { document.getElementById('quiz-marks').textContent = ''; });
  await page.click('#quiz-mark');
  await page.waitForFunction(() => document.getElementById('quiz-marks').textContent !== '');
  expect('quiz: that line\'s answers marked', (await page.textContent('#quiz-marks')).includes(' right\n'), true);
  expect('quiz: all right', /(\d+) of \1 right/.test(await page.textContent('#quiz-marks')), true);
  for (const e of errors) failures.push('quiz: console: ' + e);
  await page.close();
}

// Addresses however malformed, opened directly and reached by a change of
// address after a good run: each is said, naming the part at fault, no
// error escapes, and the page stays usable: a good address after it runs.
async function checkMalformedAddresses(context) {
  const notRun = page => page.waitForFunction(() => /not run/.test(document.getElementById('status').textContent),
    null, { timeout: 30000 });
  const ran = page => page.waitForFunction(() => /ms$/.test(document.getElementById('status').textContent),
    null, { timeout: 30000 });
  const cases = [
    ['#cmd=%', 'cmd=: "%" is not percent-encoded UTF-8'],
    ['#at=0:%E0%A4%A', 'the command "0:%E0%A4%A" of at=: "%E0%A4%A" is not percent-encoded UTF-8'],
    ['#at=test1', 'the command "test1" of at= is not TICK:PROGRAM, such as 100:test1'],
    ['#at=0:test1%00', 'the command "0:test1%00" of at=: "test1\\u0000" holds a control character'],
    ['#at=&%=1', 'the name "%=1": "%" is not percent-encoded UTF-8'],
    ['#at=&-x=1', '"-x" is no name of a lab setting'],
    ['#at=&tick=x', 'tick= wants a count, not "x"'],
  ];
  for (const [address, fault] of cases) {
    const { page, errors } = await open(context, address);
    expect('malformed ' + address + ': the status', await page.textContent('#status'), 'not run: see the message below');
    expect('malformed ' + address + ': the message', await page.textContent('#messages'),
      'vuriz-lab: the address: ' + fault + '\n');
    await page.evaluate(() => { location.hash = '#at=0:test1'; });
    await ran(page);
    expect('malformed ' + address + ': a good address after it runs', await page.textContent('#messages'), '');
    for (const e of errors) failures.push('malformed ' + address + ': console: ' + e);
    await page.close();
  }
  // After a good run, by changes of address: each bad one said, the good
  // one after it run.
  const { page, errors } = await open(context, '#at=0:test2');
  for (const [address, fault] of cases) {
    await page.evaluate(a => { location.hash = a; }, address);
    await notRun(page);
    expect('changed to ' + address + ': the message', await page.textContent('#messages'),
      'vuriz-lab: the address: ' + fault + '\n');
    expect('changed to ' + address + ': no run left shown', await page.isHidden('#view'), true);
    await page.evaluate(() => { location.hash = '#at=0:test1&slice=5'; });
    await ran(page);
    expect('changed from ' + address + ': the good run shown', await page.isHidden('#view'), false);
  }
  for (const e of errors) failures.push('changed address: console: ' + e);
  await page.close();
}

// A run whose every value is within its bounds but whose work has none
// in time (a tick of 1000 steps, a command still to come at tick 199999):
// stopped by the lab at a bound of its work, said, and shown, well within
// the wait below; the page stays usable.
async function checkBoundedRun(context) {
  const { page, errors, frame } = await open(context, '#at=0:ravov,199999:test1&tick-steps=1000');
  const status = await page.textContent('#status');
  expect('bounded: the status', /^the run was stopped by the lab, at its limit of (4000000 steps|10 seconds|67108864 bytes of output);/.test(status), true);
  expect('bounded: the message', /vuriz-lab: the run is stopped at its limit of /.test(await page.textContent('#messages')), true);
  expect('bounded: the page says so', (await frame.locator('#about').textContent()).includes('the run stopped by the lab, at its limit of'), true);
  await page.evaluate(() => { location.hash = '#at=0:test1'; });
  await page.waitForFunction(() => /ended by itself/.test(document.getElementById('status').textContent), null, { timeout: 30000 });
  for (const e of errors) failures.push('bounded: console: ' + e);
  await page.close();
}

// A long run, reached by a change of address: it shows how far it has
// come while it goes, Stop ends it and says so, and the page stays usable.
async function checkStop(context) {
  const { page, errors } = await open(context, '#at=');
  await page.evaluate(() => { location.hash = '#at=0:ravov,199999:test1&tick-steps=1000'; });
  await page.waitForFunction(() => /MiB of output so far/.test(document.getElementById('status').textContent),
    null, { timeout: 30000 });
  expect('stop: the button enabled while it runs', await page.isEnabled('#stop'), true);
  await page.click('#stop');
  await page.waitForFunction(() => /not run/.test(document.getElementById('status').textContent), null, { timeout: 30000 });
  expect('stop: the message', await page.textContent('#messages'), 'vuriz-lab: the run was stopped from the page before its end\n');
  expect('stop: the button disabled after it', await page.isEnabled('#stop'), false);
  await page.evaluate(() => { location.hash = '#at=0:test1'; });
  await page.waitForFunction(() => /ended by itself/.test(document.getElementById('status').textContent), null, { timeout: 30000 });
  for (const e of errors) failures.push('stop: console: ' + e);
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
    await checkEditRunStep(context);
    await checkPermalink(context);
    await checkChoices(context);
    await checkRefusedAndWaiting(context);
    await checkCommandFile(context);
    await checkTypedRule(context);
    await checkQuiz(context);
    await checkMalformedAddresses(context);
    await checkBoundedRun(context);
    await checkStop(context);
  } finally {
    await context.close();
  }
  for (const f of failures.slice(0, 40)) console.log(f);
  if (failures.length) {
    console.log(`${failures.length} faults`);
    process.exit(1);
  }
  console.log('the lab checked: a workload edited, run and stepped, back and forward, permalinks, the rules\' choices, a refusal, a wait, a CMD, a typed rule, a quiz, malformed addresses, a run bounded by its work, a run stopped');
}

main().catch(e => { console.log(String(e && e.stack || e)); process.exit(1); });
