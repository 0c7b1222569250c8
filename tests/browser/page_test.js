// Opens the pages that vuriz-trace --html writes in the installed Chromium
// and checks what they show at chosen ticks against what the scheduling
// rules give, worked out by hand; that the keys, the slider, a click and
// the address move the cursor; that no byte of a command becomes markup;
// that nothing overlaps or leaves the window at 1,280 and 1,920 pixels;
// and that the page logs no error.
// Usage: node page_test.js VURIZ_TRACE_BINARY
// Exits 77 (skipped) where Chromium or playwright-core is missing.
'use strict';

const { spawnSync, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const SKIPPED = 77;

function which(program) {
  try {
    return execFileSync('sh', ['-c', 'command -v ' + program], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node page_test.js VURIZ_TRACE_BINARY');
  process.exit(2);
}
const chromiumPath = which('chromium');
if (!chromiumPath) {
  console.log('chromium is not installed: the page is not checked in a browser');
  process.exit(SKIPPED);
}
let chromium;
try {
  ({ chromium } = require(path.join(__dirname, '..', '..', 'node', 'playwright.js')));
} catch {
  console.log('playwright-core is not installed (npm ci in node): the page is not checked in a browser');
  process.exit(SKIPPED);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vuriz-page-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
process.on('SIGTERM', () => process.exit(1));

// Runs vuriz-trace in a directory of its own, with CMD holding cmd when
// given; returns the page's path and the trace.
function pageOf(name, args, cmd) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir);
  if (cmd) fs.writeFileSync(path.join(dir, 'CMD'), cmd);
  const r = spawnSync(path.resolve(binary), ['--html', 'page.html', ...args], { cwd: dir, maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`${name}: vuriz-trace ended with ${r.status}: ${r.stderr}`);
  return { file: path.join(dir, 'page.html'), trace: r.stdout.toString('latin1') };
}

const failures = [];
function expect(what, got, want) {
  const g = JSON.stringify(got), w = JSON.stringify(want);
  if (g !== w) failures.push(`${what}: got ${g}, want ${w}`);
}

// What the page shows now, read from its panels.
async function shown(page) {
  return page.evaluate(() => {
    const text = sel => [...document.querySelectorAll(sel)].map(e => e.textContent);
    return {
      tick: Number(document.getElementById('tick').textContent),
      address: location.hash,
      slider: Number(document.getElementById('slider').value),
      queue: [...document.querySelectorAll('#queue li')].map(li => li.dataset.pid + ':' + li.dataset.left).join(' '),
      chosen: text('#queue li.chosen').map(t => Number(t.split(' ')[1])),
      reason: document.getElementById('reason').textContent,
      states: Object.fromEntries([...document.querySelectorAll('#processes tbody tr')]
        .map(tr => [tr.cells[0].textContent, tr.cells[2].textContent])),
      counters: Object.fromEntries([...document.querySelectorAll('#counters tr')]
        .map(tr => [tr.cells[0].textContent, tr.cells[1].textContent])),
      lines: [...document.querySelectorAll('#lines tbody tr')].map(tr => tr.cells.length === 3
        ? `tick ${tr.cells[0].textContent}, ${tr.cells[1].textContent}: ${tr.cells[2].textContent}` : tr.textContent),
      commands: text('#commands li'),
    };
  });
}

async function setTick(page, t) {
  await page.evaluate(t => { location.hash = '#tick=' + t; }, t);
  await page.waitForFunction(t => document.getElementById('tick').textContent === String(t), t);
}

// Boxes of every element that shows something: none may leave the window
// sideways, and no two that are not nested may overlap.
async function layoutFaults(page, width) {
  await page.setViewportSize({ width, height: 900 });
  await page.waitForTimeout(50);
  return page.evaluate(() => {
    const faults = [];
    const view = document.documentElement.clientWidth;
    if (document.documentElement.scrollWidth > view) faults.push('the page scrolls sideways: ' + document.documentElement.scrollWidth);
    const leaves = [...document.body.querySelectorAll('*')].filter(e => {
      const r = e.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(e).visibility === 'hidden') return false;
      if (e.closest('#summary-scroll') && e !== document.getElementById('summary-scroll')) return false;
      return e.tagName === 'CANVAS' || e.tagName === 'INPUT' || e.tagName === 'BUTTON' ||
        [...e.childNodes].some(n => n.nodeType === 3 && n.textContent.trim() !== '');
    });
    for (const e of leaves) {
      const r = e.getBoundingClientRect();
      if (r.left < -0.5 || r.right > view + 0.5) faults.push(`${e.tagName}#${e.id} ${e.textContent.slice(0, 30)} lies outside: ${r.left}..${r.right} of ${view}`);
    }
    for (let i = 0; i < leaves.length; i++) {
      for (let j = i + 1; j < leaves.length; j++) {
        const a = leaves[i], b = leaves[j];
        if (a.contains(b) || b.contains(a)) continue;
        const p = a.getBoundingClientRect(), q = b.getBoundingClientRect();
        const x = Math.min(p.right, q.right) - Math.max(p.left, q.left);
        const y = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
        if (x > 0.5 && y > 0.5) faults.push(`${a.tagName}#${a.id} "${a.textContent.slice(0, 20)}" overlaps ${b.tagName}#${b.id} "${b.textContent.slice(0, 20)}"`);
      }
    }
    return faults;
  });
}

async function open(context, file, tick) {
  const page = await context.newPage();
  const errors = [];
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', e => errors.push(String(e)));
  page.on('dialog', d => { errors.push('a dialog opened: ' + d.message()); d.dismiss(); });
  page.on('request', r => { if (!r.url().startsWith('file:')) errors.push('a request left the page: ' + r.url()); });
  await page.goto('file://' + file + (tick === undefined ? '' : '#tick=' + tick));
  return { page, errors };
}

// The default run: the rules give init 0-20, then the shell, test1 and
// test2 a slice each, a recharge at 80, 140, 200, 260 and 320.
async function checkDefault(context) {
  const { file } = pageOf('default', []);
  const { page, errors } = await open(context, file, 140);
  let s = await shown(page);
  expect('default 140: queue', s.queue, '0:0 1:20 2:20 3:20');
  expect('default 140: chosen', s.chosen, [1]);
  expect('default 140: reason', s.reason,
    'the slice of pid 3 was used up, and every runnable process had used up its slice, so every process but init ' +
    'got 20 ticks again; pid 1 is the first with the most ticks left, 20.');
  expect('default 140: states', s.states, { 0: 'runnable', 1: 'running', 2: 'runnable', 3: 'runnable' });
  expect('default 140: slider', s.slider, 140);

  // Keys: a tick, then with Shift to the next and the previous switch.
  await page.keyboard.press('ArrowRight');
  s = await shown(page);
  expect('default 141: tick and address', [s.tick, s.address], [141, '#tick=141']);
  expect('default 141: the same choice', s.queue, '0:0 1:20 2:20 3:20');
  await page.keyboard.press('Shift+ArrowRight');
  s = await shown(page);
  expect('default Shift+Right from 141: tick', s.tick, 160);
  expect('default 160: queue', s.queue, '0:0 1:0 2:20 3:20');
  expect('default 160: chosen', s.chosen, [2]);
  expect('default 160: reason', s.reason, 'the slice of pid 1 was used up; pid 2 is the first with the most ticks left, 20.');
  await page.keyboard.press('Shift+ArrowLeft');
  await page.keyboard.press('Shift+ArrowLeft');
  s = await shown(page);
  expect('default Shift+Left twice from 160: tick', s.tick, 120);
  expect('default 120: chosen, queue', [s.chosen, s.queue], [[3], '0:0 1:0 2:0 3:20']);
  await page.keyboard.press('ArrowLeft');
  s = await shown(page);
  expect('default Left from 120: test1 still holds the processor', [s.tick, s.states[2]], [119, 'running']);

  // The slider. At 60 test1 has printed 0 to 38 (37 and 38 in its last
  // tick) and counted on to 39, switched away at the step point before its
  // print; test2 has reset its counter, printed 0 and counted on to 1, the
  // fifth step since the tick being the step point before its next print.
  await page.locator('#slider').fill('60');
  s = await shown(page);
  expect('default slider 60: tick and address', [s.tick, s.address], [60, '#tick=60']);
  expect('default 60: counters', s.counters, { USER2_i: '39', USER3_i: '1' });
  expect('default 60: last lines', s.lines.slice(-3), [
    'tick 59, test1 (pid 2): This is 1111111 37', 'tick 59, test1 (pid 2): This is 1111111 38',
    'tick 60, test2 (pid 3): >>>>>> 2222 0']);
  expect('default 60: queue', s.queue, '0:0 1:0 2:0 3:20');

  // Tick 0: init holds the processor before any choice; nothing is set.
  await setTick(page, 0);
  s = await shown(page);
  expect('default 0: queue, counters, lines', [s.queue, s.counters, s.lines],
    ['', { USER2_i: 'not set yet', USER3_i: 'not set yet' }, []]);
  expect('default 0: states', s.states, { 0: 'running', 1: 'runnable', 2: 'runnable', 3: 'runnable' });

  // A click on the timeline, a quarter of the way along its ticks.
  const box = await page.locator('#timeline').boundingBox();
  const left = 130, width = box.width - left - 12;
  await page.mouse.click(box.x + left + width * 0.25 + 0.1, box.y + 30);
  s = await shown(page);
  expect('default click at a quarter: tick', s.tick, 85);

  // The end: both test programs ended at 340; the banner is nobody's.
  await setTick(page, 340);
  s = await shown(page);
  expect('default 340: states', [s.states[2], s.states[3]], ['ended at tick 340', 'ended at tick 340']);
  // The shell's last slice ends at 340; test1 and test2 then print their
  // line 199 and end with no tick between, and the banner follows.
  expect('default 340: last lines', s.lines.slice(-3), ['tick 340, test1 (pid 2): This is 1111111 199',
    'tick 340, test2 (pid 3): >>>>>> 2222 199', 'tick 340, nobody:  NO USER PROCESSES, VURIZ terminated ']);
  expect('default 340: counters', s.counters, { USER2_i: '200', USER3_i: '200' });

  // The summary: a row per process, by the header's names; a row selects its lane.
  const summary = await page.evaluate(() => ({
    header: [...document.querySelectorAll('#summary thead th')].map(th => th.textContent),
    pids: [...document.querySelectorAll('#summary tbody tr')].map(tr => tr.dataset.pid),
  }));
  expect('default summary: pids', summary.pids, ['0', '1', '2', '3']);
  const col = n => summary.header.indexOf(n);
  const test1Row = await page.evaluate(() => [...document.querySelectorAll('#summary tbody tr')][2].textContent);
  if (col('turnaround') < 0 || col('ticks') < 0) failures.push('summary: no turnaround or ticks column');
  await page.locator('#summary tbody tr').nth(2).click();
  expect('default summary: the row of pid 2 is selected',
    await page.evaluate(() => [...document.querySelectorAll('#summary tbody tr.selected')].map(tr => tr.dataset.pid)), ['2']);
  if (!test1Row.includes('340')) failures.push('summary: the row of test1 has no 340');

  for (const width of [1280, 1920]) {
    for (const t of [0, 140, 340]) {
      await setTick(page, t);
      for (const f of await layoutFaults(page, width)) failures.push(`default at ${width} px, tick ${t}: ${f}`);
    }
  }
  for (const e of errors) failures.push('default: console: ' + e);
  await page.close();
}

// --at 150:test1: the shell holds the processor from 140 to 160, so its
// poll at 150 takes the command; pid 4 starts there, and after test1 and
// test2 it is the only one left with ticks, at 200, where it resets the
// shared counter that test1 left at 119.
async function checkAt(context) {
  const { file, trace } = pageOf('at', ['--at', '150:test1']);
  const { page, errors } = await open(context, file, 150);
  let s = await shown(page);
  expect('--at 150: states', s.states, { 0: 'runnable', 1: 'running', 2: 'runnable', 3: 'runnable', 4: 'runnable' });
  if (!s.lines.includes('tick 150, ravov (pid 1): Command is test1')) failures.push(`--at 150: no command line: ${s.lines}`);
  if (/^# \d+ taken /m.test(trace)) {
    expect('--at 150: the mark', s.commands, ['COMMAND test1: given with --at for tick 150, taken at tick 150']);
  } else {
    console.log('the trace has no taken lines yet: the --at marks are not checked');
  }
  await setTick(page, 199);
  s = await shown(page);
  expect('--at 199: counters', s.counters.USER2_i, '119');
  await page.keyboard.press('ArrowRight');
  s = await shown(page);
  expect('--at 200: queue', s.queue, '0:0 1:0 2:0 3:0 4:20');
  expect('--at 200: chosen', s.chosen, [4]);
  expect('--at 200: reason', s.reason, 'the slice of pid 3 was used up; pid 4 is the first with the most ticks left, 20.');
  expect('--at 200: counters', s.counters.USER2_i, '1');
  for (const e of errors) failures.push('--at: console: ' + e);
  await page.close();
}

// A command of every byte value a word can hold, from CMD, and words that
// would be markup or script, from --at: shown as the picture shows them
// (\xNN for control bytes and invalid UTF-8), never run or drawn.
async function checkBytes(context) {
  const white = [0x20, 0x09, 0x0a, 0x0b, 0x0c, 0x0d];
  const word = Buffer.from([...Array(256).keys()].filter(b => b !== 0 && !white.includes(b)));
  const traps = ['</script/><script>window.pwned=1</script><b>bold</b>', 'x<img/src=x/onerror=window.pwned=2>&amp;'];
  const { file } = pageOf('bytes', ['--at', '30:' + traps[0], '--at', '31:' + traps[1]],
    Buffer.concat([Buffer.from('COMMAND x'), word, Buffer.from('\n')]));
  const { page, errors } = await open(context, file, 31);
  const s = await shown(page);
  const command = s.lines.find(l => l.startsWith('tick 20, ravov (pid 1): Command is x'));
  if (!command) {
    failures.push('bytes: no command line at tick 20: ' + s.lines);
  } else {
    const text = command.slice('tick 20, ravov (pid 1): Command is x'.length);
    let want = '';
    for (let b = 1; b < 0x80; b++) {
      if (white.includes(b)) continue;
      want += b < 0x20 || b === 0x7f ? '\\x' + b.toString(16).padStart(2, '0') : b === 0x5c ? '\\\\' : String.fromCharCode(b);
    }
    for (let b = 0x80; b < 0x100; b++) want += '\\x' + b.toString(16).padStart(2, '0');
    expect('bytes: the command word', text, want);
  }
  for (const trap of traps) {
    if (!s.lines.some(l => l.endsWith('Command is ' + trap))) failures.push('bytes: not shown as text: ' + trap);
  }
  expect('bytes: nothing ran, nothing was drawn',
    await page.evaluate(() => [window.pwned, document.querySelectorAll('b, img, body script').length]), [undefined, 2]);
  for (const e of errors) failures.push('bytes: console: ' + e);
  await page.close();
}

// A session long enough that the page keeps its lines in several chunks:
// at ticks on either side of each chunk's first line the page shows the
// last lines of the run's own output up to the tick, three a tick, with the
// count of those left out between.
async function checkSession(context) {
  const args = [];
  for (let i = 1; i <= 150; i++) args.push('--at', `${i * 50}:test${i % 2 + 1}`);
  const { file, trace } = pageOf('session', ['--no-polls', ...args]);
  const kept = [];   // {tick, text, ordinal}, three a tick at most
  let tick = 0, ordinal = 0;
  for (const line of trace.split('\n')) {
    const event = /^# (\d+) /.exec(line);
    if (event) { tick = Number(event[1]); continue; }
    if (line.trim() === '') continue;
    if (kept.length >= 3 && kept.slice(-3).every(l => l.tick === tick)) kept.splice(kept.length - 3, 1);
    kept.push({ tick, text: line, ordinal: ordinal++ });
  }
  if (kept.length < 2 * 4096 + 10) {
    failures.push(`session: only ${kept.length} lines kept, fewer than three chunks`);
    return;
  }
  const { page, errors } = await open(context, file, 0);
  for (const chunk of [1, 2]) {
    for (const t of [kept[chunk * 4096].tick - 1, kept[chunk * 4096].tick, kept[chunk * 4096].tick + 1]) {
      await setTick(page, t);
      const upTo = kept.filter(l => l.tick <= t).slice(-6);
      const want = [];
      upTo.forEach((l, k) => {
        if (k > 0 && l.ordinal !== upTo[k - 1].ordinal + 1) {
          const gap = l.ordinal - upTo[k - 1].ordinal - 1;
          want.push('\u2026 ' + gap + (gap === 1 ? ' line' : ' lines'));
        }
        want.push(`tick ${l.tick}: ${l.text}`);
      });
      const got = (await shown(page)).lines.map(l => l.replace(/^(tick \d+), [^:]*: /, '$1: '));
      expect(`session ${t}: last lines`, got, want.slice(-6));
    }
  }
  for (const e of errors) failures.push('session: console: ' + e);
  await page.close();
}

// A run with the lab's --sleep: test1 (pid 2) first runs at 40 with its
// slice, prints its line 0 and sleeps at once, for 10 ticks: until 50.
async function checkSleep(context) {
  const { file, trace } = pageOf('sleep', ['--sleep']);
  const first = /^# (\d+) sleep (\d+) (\d+)$/m.exec(trace);
  if (!first) {
    failures.push('sleep: the trace has no sleep line');
    return;
  }
  // test1 is the first to sleep: its first sleep point asks for 10 ticks.
  const [, at, pid, wake] = first.map(Number);
  const { page, errors } = await open(context, file, at);
  const s = await shown(page);
  expect('sleep: the first sleeper', [at, pid, wake, s.states[pid]], [40, 2, 50, 'sleeping until tick 50']);
  if (s.queue.split(' ').some(q => q.startsWith(pid + ':'))) failures.push('sleep: the sleeper is on the run queue shown');
  if (!s.reason.startsWith('pid 2 went to sleep until tick ' + wake)) failures.push('sleep: reason ' + s.reason);
  // The summary of a lab run begins with the line naming its settings; the
  // table's header is still the one that begins with pid.
  const header = await page.evaluate(() => [...document.querySelectorAll('#summary thead th')].map(th => th.textContent));
  expect('sleep: the summary header', header.slice(0, 2), ['pid', 'program']);
  expect('sleep: the slept column', header.includes('slept'), true);
  for (const e of errors) failures.push('sleep: console: ' + e);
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
    await checkDefault(context);
    await checkAt(context);
    await checkBytes(context);
    await checkSession(context);
    await checkSleep(context);
  } finally {
    await context.close();
  }
  for (const f of failures.slice(0, 40)) console.log(f);
  if (failures.length) {
    console.log(`${failures.length} faults`);
    process.exit(1);
  }
  console.log('pages checked: default, --at 150:test1, --sleep, every byte, a session of 150 commands');
}

main().catch(e => { console.log(String(e && e.stack || e)); process.exit(1); });
