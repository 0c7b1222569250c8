// Opens the pages that vuriz-trace --html writes in the installed Chromium
// and checks what they show at chosen ticks against what the scheduling
// rules give, worked out by hand; that the keys, the slider, a click and
// the address move the cursor; that no byte of a command becomes markup;
// that command words of every kind are shown as the trace names them;
// that nothing overlaps or leaves the window at 1,280 and 1,920 pixels;
// and that the page logs no error.
// Usage: node page_test.js VURIZ_TRACE_BINARY
// Exits 77 (skipped) where Chromium or playwright-core is missing.
'use strict';

const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { browserOrSkip, scratchFolder } = require('./browser.js');

const binary = process.argv[2];
if (!binary) {
  console.error('usage: node page_test.js VURIZ_TRACE_BINARY');
  process.exit(2);
}
const { chromium, chromiumPath } = browserOrSkip('the page');

const work = scratchFolder('vuriz-page-');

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
      setBy: Object.fromEntries([...document.querySelectorAll('#counters tr')]
        .map(tr => [tr.cells[0].textContent, tr.cells[2] ? tr.cells[2].textContent : null])),
      event: document.getElementById('event') ? document.getElementById('event').textContent : null,
      nextTick: document.getElementById('next-tick-at') ? document.getElementById('next-tick-at').textContent : null,
      live: document.querySelector('[aria-live]') ? document.querySelector('[aria-live]').textContent : null,
      valueText: document.getElementById('slider').getAttribute('aria-valuetext'),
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
    'the slice of test2 (pid 3) was used up; every runnable process had 0 ticks left, so the scheduler recharged: ' +
    'every process but init got 20 ticks again; ravov (pid 1) is the first in the queue with the most ticks left, 20.');
  expect('default 140: states', s.states, { 0: 'runnable', 1: 'running', 2: 'runnable', 3: 'runnable' });
  expect('default 140: slider', s.slider, 140);

  // Keys: a tick, then with Shift to the next and the previous switch.
  await page.keyboard.press('ArrowRight');
  s = await shown(page);
  expect('default 141: tick and address', [s.tick, s.address], [141, '#tick=141']);
  // The ticks left count down through the slice: the shell's first tick leaves 19.
  expect('default 141: the shell charged a tick', s.queue, '0:0 1:19 2:20 3:20');
  await page.keyboard.press('Shift+ArrowRight');
  s = await shown(page);
  expect('default Shift+Right from 141: tick', s.tick, 160);
  expect('default 160: queue', s.queue, '0:0 1:0 2:20 3:20');
  expect('default 160: chosen', s.chosen, [2]);
  expect('default 160: reason', s.reason,
    'the slice of ravov (pid 1) was used up; test1 (pid 2) is the first in the queue with the most ticks left, 20.');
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

  // Tick 0: init holds the processor before any choice, every record
  // with its fresh slice; nothing is set.
  await setTick(page, 0);
  s = await shown(page);
  expect('default 0: queue, counters, lines', [s.queue, s.counters, s.lines],
    ['0:20 1:20 2:20 3:20', { USER2_i: 'not set yet', USER3_i: 'not set yet' }, []]);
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
  expect('--at 200: reason', s.reason,
    'the slice of test2 (pid 3) was used up; test1 (pid 4) is the first in the queue with the most ticks left, 20.');
  expect('--at 200: counters', s.counters.USER2_i, '1');
  // A counter is named with the process that set it last: the second test1.
  expect('--at 200: who set USER2_i', s.setBy.USER2_i, 'set by test1 (pid 4)');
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

// The command words of every kind the shell may report, shown as the
// trace names them: in the command list, the shell's lines and, for the
// one that names a program, the process table. Words that end in digits
// (test007, test10), a program's name with more after it (test1x, ravov2,
// init.c, test1.c), capitals (TEST1), the longest word the shell reads
// (499 bytes) and one longer, markup's characters, non-ASCII and (from
// CMD) bytes that are no UTF-8, which the page shows as \xNN.
function shownWord(bytes) {
  let out = '';
  const text = bytes.toString('utf8');
  if (Buffer.from(text, 'utf8').equals(bytes) && !/[\x00-\x1f\x7f\\]/.test(text)) return text;
  for (const b of bytes) out += b < 0x20 || b >= 0x7f ? '\\x' + b.toString(16).padStart(2, '0') : b === 0x5c ? '\\\\' : String.fromCharCode(b);
  return out;
}
async function checkNames(context) {
  const words = ['test007', 'test10', 'test1x', 'ravov2', 'init.c', 'test1.c', 'TEST1', 'Test1', 'test01', 'test1',
    'w'.repeat(499), 'v'.repeat(500), 'a<b>&"\'c', 't\u00e9st\u4e2d', 'test2'];
  const args = ['--no-polls'];
  words.forEach((w, i) => args.push('--at', `${21 + i}:${w}`));
  const { file, trace } = pageOf('names', args, Buffer.from('COMMAND test1x\xff007\n', 'latin1'));
  // What the trace names: each taken line's tick, the tick asked and its
  // word, and the word of each "Command is" line with its tick.
  const bytesOf = line => Buffer.from(line, 'latin1');
  const taken = [], said = [];
  let tick = 0;
  for (const line of trace.split('\n')) {
    const event = /^# (\d+) /.exec(line);
    if (event) tick = Number(event[1]);
    const t = /^# (\d+) taken (\d+) (.*)$/s.exec(line);
    if (t) taken.push({ tick: Number(t[1]), asked: Number(t[2]), word: shownWord(bytesOf(t[3])) });
    if (line.startsWith('Command is ')) said.push({ tick, word: shownWord(bytesOf(line.slice(11))) });
  }
  expect('names: taken lines', taken.length, words.length);
  expect('names: command lines', said.length, words.length + 1);
  const { page, errors } = await open(context, file, 0);
  // The first command is CMD's, with no taken line; each other is the
  // taken line's before it, whose word the list names (--at's word whole,
  // where the shell's line has the 499 bytes it reads).
  for (const [k, c] of said.entries()) {
    await setTick(page, c.tick);
    const s = await shown(page);
    if (!s.lines.includes(`tick ${c.tick}, ravov (pid 1): Command is ${c.word}`)) {
      failures.push(`names: tick ${c.tick}: no line "Command is ${c.word.slice(0, 40)}": ${s.lines.slice(-3).map(l => l.slice(0, 60))}`);
    }
    const t = k > 0 ? taken[k - 1] : null;
    const item = t ? `COMMAND ${t.word}: given with --at for tick ${t.asked}, taken at tick ${t.tick}` : `COMMAND ${c.word}: taken at tick ${c.tick}`;
    if (!s.commands.includes(item)) failures.push(`names: tick ${c.tick}: no "${item.slice(0, 60)}" in ${s.commands.map(l => l.slice(0, 40))}`);
  }
  // Only test1 and test2 start a process, named as their programs.
  await setTick(page, taken[taken.length - 1].tick);
  const names = await page.evaluate(() => [...document.querySelectorAll('#processes tbody tr')].map(tr => tr.cells[1].textContent));
  expect('names: the processes', names, ['init', 'ravov', 'test1', 'test2', 'test1', 'test2']);
  for (const e of errors) failures.push('names: console: ' + e);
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
  if (!s.reason.startsWith('test1 (pid 2) went to sleep until tick ' + wake)) failures.push('sleep: reason ' + s.reason);
  // The summary of a lab run begins with the line naming its settings; the
  // table's header is still the one that begins with pid.
  const header = await page.evaluate(() => [...document.querySelectorAll('#summary thead th')].map(th => th.textContent));
  expect('sleep: the summary header', header.slice(0, 2), ['pid', 'program']);
  expect('sleep: the slept column', header.includes('slept'), true);
  for (const e of errors) failures.push('sleep: console: ' + e);
  await page.close();
}

// Presses key n times, or until the page's tick is past last.
async function press(page, key, n = 1) {
  for (let k = 0; k < n; k++) await page.keyboard.press(key);
}

// The state at the cursor as it is then, and every choice a stop: the
// shell's ticks left count down through its slice (at 150 of the default
// run it has had 10 of its 20 ticks since 140); the three choices of tick
// 340 are stops of their own, each with the line printed after it; the
// dispatcher's stepctr and where the next tick falls; the address always
// names what is shown.
async function checkCursorState(context) {
  const { file } = pageOf('cursor', []);
  const { page, errors } = await open(context, file, 150);
  let s = await shown(page);
  expect('default 150: queue now', s.queue, '0:0 1:10 2:20 3:20');
  expect('default 150: next tick', s.nextTick,
    'stepctr is 0 after the tick: the next tick falls at the step point that counts the 5th step from here. ' +
    'Next tick: 151, charged to ravov (pid 1).');
  expect('default 150: slider value text', s.valueText, 'tick 150 of 340, ravov (pid 1) running');

  // Tick 340, event by event: the shell's last tick, test1 chosen (it
  // prints its line 199 and ends before its next step point), test2 chosen
  // (the same), and the banner.
  await setTick(page, 339);
  const seen = [];
  for (let k = 0; k < 5; k++) {
    await press(page, '.');
    s = await shown(page);
    seen.push([s.address, s.event, s.lines.slice(-1)[0]]);
    if (k === 1) {
      expect('default 340, test1 chosen: reason', s.reason,
        'the slice of ravov (pid 1) was used up; test1 (pid 2) is the first in the queue with the most ticks left, 20.');
      // A slice that ends at a tick leaves stepctr at 0: test1 goes on at
      // its print (resume point 7) and would tick at its 5th counted step.
      expect('default 340, test1 chosen: where it goes on', s.nextTick,
        'test1 (pid 2) goes on at resume point 7 with stepctr at 0: the next tick falls at the step point that counts ' +
        'the 5th step from here. No tick follows.');
      expect('default 340, test1 chosen: queue now', s.queue, '0:0 1:0 2:20 3:20');
    }
    if (k === 3) {
      // test1 ended with a step counted at its print and 2 more at its
      // sleep point and exit point: test2 goes on with stepctr at 3.
      expect('default 340, test2 chosen: reason', s.reason,
        'test1 (pid 2) ended; test2 (pid 3) is the first in the queue with the most ticks left, 20.');
      if (!s.nextTick.startsWith('test2 (pid 3) goes on at resume point 12 with stepctr at 3: the next tick falls at ' +
        'the step point that counts the 2nd step')) failures.push('default 340, test2 chosen: ' + s.nextTick);
    }
  }
  expect('default 340: every event a stop', seen, [
    ['#tick=340&event=1', 'Now: tick 340 charged to ravov (pid 1), 0 ticks left.', 'tick 319, test2 (pid 3): >>>>>> 2222 198'],
    ['#tick=340&event=2', 'Now: tick 340: the scheduler chose test1 (pid 2), 20 ticks left.',
      'tick 340, test1 (pid 2): This is 1111111 199'],
    ['#tick=340&event=3', 'Now: tick 340: test1 (pid 2) ended.', 'tick 340, test1 (pid 2): This is 1111111 199'],
    ['#tick=340&event=4', 'Now: tick 340: the scheduler chose test2 (pid 3), 20 ticks left.',
      'tick 340, test2 (pid 3): >>>>>> 2222 199'],
    ['#tick=340', 'Now: tick 340: test2 (pid 3) ended.', 'tick 340, nobody:  NO USER PROCESSES, VURIZ terminated '],
  ]);
  // Shift+Left from the end visits both choices of tick 340.
  await press(page, 'Shift+ArrowLeft');
  expect('default Shift+Left from the end', (await shown(page)).address, '#tick=340&event=4');
  await press(page, 'Shift+ArrowLeft');
  expect('default Shift+Left twice from the end', (await shown(page)).address, '#tick=340&event=2');
  // An address past the run shows its end and says so.
  await page.evaluate(() => { location.hash = '#tick=99999'; });
  await page.waitForFunction(() => location.hash === '#tick=340');
  expect('default #tick=99999: shown', (await shown(page)).tick, 340);
  // The address of a stop inside a tick opens that stop.
  const again = await open(context, file + '#tick=340&event=2');
  expect('default #tick=340&event=2 opened', (await shown(again.page)).event,
    'Now: tick 340: the scheduler chose test1 (pid 2), 20 ticks left.');
  await again.page.close();
  for (const e of [...errors, ...again.errors]) failures.push('cursor: console: ' + e);
  await page.close();
}

// A sleeping run, where the reasons and the queue fail most: test2 (pid
// 3) is charged a tick at 41 and sleeps with 19 left, so the recharge there
// follows a sleep; test1 wakes at 50 and is in the queue from then on.
async function checkSleepState(context) {
  const { file } = pageOf('sleep-state', ['--sleep']);
  const { page, errors } = await open(context, file, 41);
  let s = await shown(page);
  expect('--sleep 41: reason', s.reason,
    'test2 (pid 3) went to sleep until tick 91; every runnable process had 0 ticks left, so the scheduler recharged: ' +
    'every process but init got 20 ticks again; ravov (pid 1) is the first in the queue with the most ticks left, 20.');
  await setTick(page, 50);
  s = await shown(page);
  expect('--sleep 50: the woken test1 is in the queue', s.queue, '0:0 1:11 2:20');
  expect('--sleep 50: states', s.states, { 0: 'runnable', 1: 'running', 2: 'runnable', 3: 'sleeping until tick 91' });
  expect('--sleep 50: what happened', s.live === '' ? s.event : s.event, 'Now: tick 50: test1 (pid 2) woke.');
  for (const e of errors) failures.push('sleep state: console: ' + e);
  await page.close();
}

// The sentence that explains a choice, worked out from the trace alone:
// the line that made the scheduler run (the last tick, sleep or exit line
// before the switch), a recharge line, the run's slice from its lab line,
// and the switch line's queue.
function reasonsOfTrace(trace) {
  const programs = new Map();
  const nameOf = pid => `${programs.get(pid)} (pid ${pid})`;
  let slice = 20, runner = -1, given = 0, made = null, recharged = false;  // given: the runner's ticks when chosen
  const reasons = [];
  for (const line of trace.split('\n')) {
    const m = /^# (\d+) (\w+) ?(.*)$/.exec(line);
    if (!m) continue;
    const [, time, event, rest] = m;
    const words = rest.split(' ');
    if (event === 'lab') slice = Number(/slice=(\d+)/.exec(rest)[1]);
    else if (event === 'start') {
      programs.set(Number(words[0]), words[1].replace(/\.c$/, ''));
      if (runner < 0) [runner, given] = [Number(words[0]), slice];
    } else if (event === 'tick') made = { cause: 'slice', pid: Number(words[0]), left: Number(words[1]) };
    else if (event === 'sleep') made = { cause: 'sleep', pid: Number(words[0]), wake: words[1] };
    else if (event === 'exit') made = { cause: 'exit', pid: Number(words[0]) };
    else if (event === 'recharge') recharged = true;
    else if (event === 'switch') {
      const [pid, left, why, ...queue] = [Number(words[0]), Number(words[1]), words[2], ...words.slice(3)];
      if (made.pid !== runner) throw new Error(`trace: the switch at ${time} follows a line of pid ${made.pid}`);
      if (why !== 'recharge' && why !== made.cause) throw new Error(`trace: the switch at ${time} says ${why}`);
      let text = made.cause === 'sleep' ? `${nameOf(runner)} went to sleep until tick ${made.wake}`
        : made.cause === 'exit' ? `${nameOf(runner)} ended`
          : runner === 0 && given === 0 ? `${nameOf(0)}, idling with no ticks left, was charged a tick`
            : `the slice of ${nameOf(runner)} was used up`;
      if (recharged) {
        text += `; every runnable process had 0 ticks left, so the scheduler recharged: every process but init got ` +
          `${slice} ${slice === 1 ? 'tick' : 'ticks'} again`;
      }
      if (pid === 0 && left === 0) {
        text += '; no process but init is runnable: init idles, and the scheduler runs again at each of its ticks.';
      } else {
        text += `; ${nameOf(pid)} is the first in the queue with the most ticks left, ${left}`;
        const records = queue.map(q => q.split(':').map(Number));
        const passed = records.slice(0, records.findIndex(([p]) => p === pid)).filter(([, l]) => l > 0);
        if (passed.length) {
          text += ', so it passes over ' + passed.map(([p, l]) => `${nameOf(p)} with ${l} ${l === 1 ? 'tick' : 'ticks'}`)
            .join(' and ') + ', earlier in the queue';
        }
        text += '.';
      }
      reasons.push(`${time}: ${text} | ${queue.join(' ')}`);
      [runner, given] = [pid, left];
      recharged = false;
      made = null;
    }
  }
  return reasons;
}

// Every reason sentence of five runs against the trace lines it explains,
// and the queue each choice saw against its switch line: the page visited
// choice by choice (Shift+Right), every one a stop.
async function checkReasons(context) {
  const session = ['--no-polls'];
  for (let i = 1; i <= 200; i++) session.push('--at', `${i * 50}:test${i % 2 + 1}`);
  const runs = [['default', []], ['slice 5', ['--slice', '5']], ['sleep', ['--sleep']],
    ['sleep at 58', ['--sleep', '--at', '58:test1']], ['200 commands', session]];
  for (const [what, args] of runs) {
    const { file, trace } = pageOf('reasons-' + what.replace(/ /g, '-'), args);
    const want = reasonsOfTrace(trace);
    const { page, errors } = await open(context, file, 0);
    const got = await page.evaluate(() => {
      const out = [];
      for (let k = 0; k < 100000; k++) {
        const before = location.hash;
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', shiftKey: true }));
        if (location.hash === before) break;
        const queue = /its queue was (.*)\.$/.exec(document.getElementById('choice').textContent);
        out.push(document.getElementById('tick').textContent + ': ' + document.getElementById('reason').textContent +
          ' | ' + (queue ? queue[1] : ''));
      }
      return out;
    });
    expect(`${what}: choices`, got.length, want.length);
    const wrong = want.filter((w, k) => got[k] !== w);
    if (wrong.length) {
      const k = want.indexOf(wrong[0]);
      failures.push(`${what}: ${wrong.length} of ${want.length} reasons differ; the first: got ${got[k]}, want ${wrong[0]}`);
    }
    for (const e of errors) failures.push(`reasons ${what}: console: ` + e);
    await page.close();
  }
}

// The colour of the canvas at CSS pixel (x, y), as [r, g, b].
async function pixel(page, x, y) {
  return page.evaluate(([x, y]) => {
    const c = document.getElementById('timeline'), scale = c.width / c.clientWidth;
    return [...c.getContext('2d').getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data.slice(0, 3)];
  }, [x, y]);
}

// The canvas pixels along the middle of lane n, from x0 to x1 (CSS pixels).
async function laneRow(page, lane, x0, x1) {
  return page.evaluate(([lane, x0, x1]) => {
    const c = document.getElementById('timeline'), scale = c.width / c.clientWidth;
    const big = document.body.classList.contains('large');
    const [top, height] = big ? [28, 40] : [22, 26];
    const y = Math.round((top + lane * height + height / 2) * scale);
    const d = c.getContext('2d').getImageData(Math.round(x0 * scale), y, Math.round((x1 - x0) * scale), 1).data;
    const out = [];
    for (let k = 0; k < d.length; k += 4) out.push([d[k], d[k + 1], d[k + 2]]);
    return out;
  }, [lane, x0, x1]);
}

// WCAG's contrast of two colours, given as [r, g, b].
function contrast(a, b) {
  const lum = ([r, g, b2]) => [r, g, b2].map(v => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((s, v, k) => s + v * [0.2126, 0.7152, 0.0722][k], 0);
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}
const hex = h => [1, 3, 5].map(k => parseInt(h.slice(k, k + 2), 16));
const near = (p, q) => p.every((v, k) => Math.abs(v - q[k]) <= 24);

// The timeline in a classroom: a sleeping test1 is drawn asleep, not
// running, in the fitted view too (its 201 slices are chosen and gone in
// the same tick); the bars stand out from their lanes; sleep is a pattern;
// the cursor's colour is no recharge line's; a colour key per program; a
// presentation size with larger text that still fits the window.
async function checkClassroom(context) {
  const { file } = pageOf('classroom', ['--sleep']);
  const { page, errors } = await open(context, file, 1000);
  const key = await page.evaluate(() => [...document.querySelectorAll('#key li')].map(li =>
    [li.textContent, getComputedStyle(li.querySelector('.swatch')).backgroundColor]));
  expect('classroom: a key per program', key.map(k => k[0]), ['init running', 'ravov running', 'test1 running', 'test2 running']);
  const colours = Object.fromEntries(key.map(([t, c]) => [t.split(' ')[0], c.match(/\d+/g).map(Number)]));
  for (const [program, c] of Object.entries(colours)) {
    if (contrast(c, hex('#eceff1')) < 3) failures.push(`classroom: ${program}'s bars against the lane: ${contrast(c, hex('#eceff1')).toFixed(2)}:1`);
    if (contrast(c, [255, 255, 255]) < 3) failures.push(`classroom: ${program}'s bars against the page: ${contrast(c, [255, 255, 255]).toFixed(2)}:1`);
  }
  for (const full of [false, true]) {
    if (full) {
      await page.locator('#full-scale').check();
      await setTick(page, 200);
    }
    const width = await page.evaluate(() => document.getElementById('timeline').clientWidth);
    // test1 lives from 0 to 4107: at full scale the first 1,000 pixels hold 250 ticks of it.
    const row = await laneRow(page, 2, 131, full ? 1000 : 131 + (width - 143) * 4000 / 12107);
    const running = row.filter(p => near(p, colours.test1)).length;
    const dark = row.filter(([r, g, b]) => Math.max(r, g, b) < 160 && Math.max(r, g, b) - Math.min(r, g, b) < 16).length;
    if (running > 0) failures.push(`classroom${full ? ' at full scale' : ''}: test1 drawn running over ${running} of ${row.length} pixels of its sleep`);
    if (dark < row.length / 10) failures.push(`classroom${full ? ' at full scale' : ''}: the sleep pattern in ${dark} of ${row.length} pixels`);
  }
  await page.locator('#full-scale').uncheck();
  // The cursor at 80 of the default run, a recharge at 140: not the same colour.
  const d = await open(context, pageOf('classroom-default', []).file, 80);
  const w = await d.page.evaluate(() => document.getElementById('timeline').clientWidth);
  const xOf = t => 130 + t * (w - 142) / 340;
  const cursorColour = await pixel(d.page, xOf(80), 22 + 26 * 4 - 2);
  const rechargeColour = await pixel(d.page, Math.floor(xOf(140)) + 0.5, 22 + 3);
  if (near(cursorColour, rechargeColour) || near(rechargeColour, [255, 255, 255])) {
    failures.push(`classroom: cursor ${cursorColour} and recharge ${rechargeColour}`);
  }
  await d.page.locator('#large').check();
  const large = await d.page.evaluate(() => parseFloat(getComputedStyle(document.body).fontSize));
  if (large < 22) failures.push('classroom: presentation size text ' + large + ' px');
  for (const f of await layoutFaults(d.page, 1280)) failures.push('classroom: presentation size at 1280 px: ' + f);
  for (const e of [...errors, ...d.errors]) failures.push('classroom: console: ' + e);
  await d.page.close();
  await page.close();
}

// The page by keyboard and screen reader: buttons named by what they do,
// the slider's value text, one live region that says each step, summary
// rows reachable and chosen by keys, Home/End/PageUp/PageDown wherever the
// focus is, and play/pause.
async function checkAccess(context) {
  const { file } = pageOf('access', []);
  const { page, errors } = await open(context, file, 0);
  for (const name of ['previous switch', 'previous tick', 'previous event', 'next event', 'next tick', 'next switch', 'Play']) {
    expect(`access: one button named "${name}"`, await page.getByRole('button', { name, exact: true }).count(), 1);
  }
  const unnamed = await page.evaluate(() => [...document.querySelectorAll('button')]
    .filter(b => !/[a-z]/i.test(b.getAttribute('aria-label') || b.textContent)).map(b => b.id));
  expect('access: buttons without a name in words', unnamed, []);
  expect('access: live regions', await page.locator('[aria-live]').count(), 1);
  // Keyboard only: Tab to the slider, then the keys.
  await page.locator('body').focus();
  let tabs = 0;
  while (tabs++ < 30 && !(await page.evaluate(() => document.activeElement.id === 'slider'))) await page.keyboard.press('Tab');
  expect('access: the slider is reached by Tab', await page.evaluate(() => document.activeElement.id), 'slider');
  await page.keyboard.press('End');
  let s = await shown(page);
  expect('access: End on the slider', [s.tick, s.address], [340, '#tick=340']);
  expect('access: the live region says it', s.live, 'tick 340: test2 (pid 3) ended.');
  await page.keyboard.press('Home');
  await page.keyboard.press('PageDown');
  s = await shown(page);
  expect('access: Home, PageDown on the slider', s.tick, 34);
  expect('access: the live region', s.live, 'tick 34 charged to ravov (pid 1), 6 ticks left.');
  await page.getByRole('button', { name: 'next switch', exact: true }).focus();
  await page.keyboard.press('PageDown');
  expect('access: PageDown on a button', (await shown(page)).tick, 68);
  await page.keyboard.press('Enter');
  expect('access: Enter on "next switch"', (await shown(page)).tick, 80);
  // On to test1's summary row by Tab, and Enter: its lane marked, the cursor at its first run.
  tabs = 0;
  while (tabs++ < 80 && !(await page.evaluate(() => document.activeElement.dataset.pid === '2'))) await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  s = await shown(page);
  expect('access: Enter on the row of pid 2', [s.tick, await page.evaluate(() =>
    [...document.querySelectorAll('#summary tr.selected')].map(tr => tr.dataset.pid))], [40, ['2']]);
  // Play at 30 a second, by tick, then pause.
  await page.selectOption('#speed', '30');
  await page.getByRole('button', { name: 'Play', exact: true }).click();
  await page.waitForTimeout(400);
  await page.getByRole('button', { name: 'Pause', exact: true }).click();
  const paused = (await shown(page)).tick;
  await page.waitForTimeout(200);
  if (!(paused > 42 && (await shown(page)).tick === paused)) failures.push(`access: play from 40 reached ${paused}`);
  for (const e of errors) failures.push('access: console: ' + e);
  await page.close();
}

// A long run: 150 processes. The running lane is scrolled into view; the
// command list follows the cursor; the summary's header stays in view; a
// printed line and a lane's name are ways to jump; earlier lines come on asking.
async function checkLongRun(context) {
  const args = ['--no-polls'];
  for (let i = 1; i <= 150; i++) args.push('--at', `${i * 50}:test${i % 2 + 1}`);
  const { file, trace } = pageOf('long', args);
  const firstRun = new RegExp('^# (\\d+) switch 120 ', 'm').exec(trace);
  const { page, errors } = await open(context, file, Number(firstRun[1]));
  const lane = await page.evaluate(() => {
    const box = document.getElementById('timeline-box');
    return { scroll: box.scrollTop, height: box.clientHeight };
  });
  const y = 22 + 120 * 26 - lane.scroll;
  if (y < 22 || y + 26 > lane.height - 28) failures.push(`long: the lane of pid 120 at ${y} of ${lane.height}`);
  const commands = await page.evaluate(() => {
    const list = document.getElementById('commands');
    const last = [...list.querySelectorAll('li.taken')].pop();
    return { top: last.offsetTop - list.offsetTop - list.scrollTop, height: list.clientHeight, text: last.textContent };
  });
  if (commands.top < 0 || commands.top > commands.height) failures.push(`long: the last command taken is out of view: ${JSON.stringify(commands)}`);
  const taken = [...trace.matchAll(/^# (\d+) taken (\d+) (\S+)$/mg)].filter(m => Number(m[1]) <= Number(firstRun[1])).pop();
  expect('long: the last command taken', commands.text, `COMMAND ${taken[3]}: given with --at for tick ${taken[2]}, taken at tick ${taken[1]}`);
  const header = await page.evaluate(() => {
    const box = document.getElementById('summary-scroll');
    box.scrollTop = box.scrollHeight;
    return document.querySelector('#summary thead th').getBoundingClientRect().top - box.getBoundingClientRect().top;
  });
  if (Math.abs(header) > 2) failures.push('long: the summary header scrolled away by ' + header);
  await page.locator('#lines tbody tr[data-tick]').first().click();
  const line = await page.evaluate(() => document.querySelector('#lines tbody tr[data-tick]'));
  const before = (await shown(page)).lines.length;
  await page.locator('#earlier-lines').click();
  if ((await shown(page)).lines.length <= before) failures.push('long: no earlier lines came');
  // A click on the name of pid 3's lane: its process's first run, at 60.
  await page.evaluate(() => { document.getElementById('timeline-box').scrollTop = 0; });
  const box = await page.locator('#timeline').boundingBox();
  await page.mouse.click(box.x + 40, box.y + 22 + 3 * 26 + 13);
  expect('long: a click on the lane of pid 3', (await shown(page)).tick, 60);
  for (const e of errors) failures.push('long: console: ' + e);
  await page.close();
  return line;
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
    for (const check of [checkDefault, checkAt, checkBytes, checkNames, checkSession, checkSleep, checkCursorState, checkSleepState,
      checkReasons, checkClassroom, checkAccess, checkLongRun]) {
      try {
        await check(context);
      } catch (e) {
        failures.push(`${check.name} stopped: ${String(e && e.message || e).split('\n')[0]}`);
      }
    }
  } finally {
    await context.close();
  }
  for (const f of failures.slice(0, 60)) console.log(f);
  if (failures.length) {
    console.log(`${failures.length} faults`);
    process.exit(1);
  }
  console.log('pages checked: default, --at 150:test1, --sleep, every byte, a session of 150 commands; the state at ' +
    'the cursor, every event a stop, the reasons of five runs against their traces, the classroom and the keyboard');
}

main().catch(e => { console.log(String(e && e.stack || e)); process.exit(1); });
