// The page of a run of VURIZ: reads the run that vuriz-trace wrote into
// the element #run and shows, at the cursor's tick, what the trace
// reported up to it. Everything shown comes from the trace; text is set
// with textContent only, so that no byte of the run is ever markup.
'use strict';

const run = JSON.parse(document.getElementById('run').textContent);

// Geometry of the timeline, in CSS pixels.
const LEFT = 130;         // the column of lane names
const LANE = 26;          // height of a lane
const TOP = 22;           // room above the lanes for the --at marks
const AXIS = 28;          // room below the lanes for the tick axis
const FULL_TICK_PX = 4;   // a tick at full scale, as in the SVG picture
const COLOURS = { init: '#bdbdbd', ravov: '#9fa8da', test1: '#ffcc80', test2: '#a5d6a7' };

// The run, unpacked: processes and switches as objects (a switch's queue
// stays among the numbers it came in), printed lines and counters as
// columns of numbers, each list in the order of its ticks.
const processes = run.processes.map(([pid, program, start, end], lane) =>
  ({ pid, program, start, end, lane, sleeps: [] }));
const byPid = new Map(processes.map(p => [p.pid, p]));
const texts = run.texts;
// Lines and counters come as strings of numbers (decodeNumbers), each
// tick as ticks since the entry before.
const CONTINUING = 'GHIJKLMNOPQRSTUVWXYZ0123456789-.', FINAL = 'abcdefghijklmnopqrstuvwxyzABCDEF';
const DIGIT = new Int8Array(128).fill(-1);
for (let d = 0; d < 32; d++) { DIGIT[CONTINUING.charCodeAt(d)] = d; DIGIT[FINAL.charCodeAt(d)] = 32 + d; }

// The numbers of a string of digits, as vuriz-trace writes them: base 32,
// the lowest first, the last digit of each from FINAL; 2n for n >= 0 and
// -2n - 1 for n < 0.
function decodeNumbers(digits) {
  const out = new Float64Array(digits.length);
  let count = 0, value = 0, weight = 1;
  for (let k = 0; k < digits.length; k++) {
    const d = DIGIT[digits.charCodeAt(k)];
    if (d < 0) throw new Error('the page data holds a character that is no digit');
    value += (d & 31) * weight;
    if (d < 32) { weight *= 32; continue; }
    out[count++] = value % 2 === 0 ? value / 2 : -(value + 1) / 2;
    value = 0;
    weight = 1;
  }
  return out.subarray(0, count);
}

// Each switch, its queue left in switchNumbers: queueLength records from
// queueAt, each its pid less the pid before it, and its ticks left.
const switchNumbers = decodeNumbers(run.switches);
const switches = [];
for (let k = 0, time = 0; k + 5 < switchNumbers.length;) {
  time += switchNumbers[k];
  const queueLength = switchNumbers[k + 5];
  switches.push({ time, pid: switchNumbers[k + 1], counter: switchNumbers[k + 2], why: run.whys[switchNumbers[k + 3]],
    recharge: switchNumbers[k + 4] === 1, queueAt: k + 6, queueLength });
  k += 6 + 2 * queueLength;
}
const switchTimes = Float64Array.from(switches, s => s.time);

// The printed lines come in chunks, each decoded only when the cursor
// needs it: the first line of each starts from time 0, ordinal -1, pid 0.
const lineChunkStarts = Float64Array.from(run.lineStarts);
const lineChunks = new Map();   // chunk index -> its lines, as columns
function lineChunk(c) {
  if (!lineChunks.has(c)) {
    const numbers = decodeNumbers(run.lines[c]);
    const count = Math.floor(numbers.length / 5);
    const chunk = { time: new Float64Array(count), pid: new Int32Array(count), ordinal: new Float64Array(count), text: [] };
    for (let k = 0, time = 0, ordinal = -1, pid = 0; k < count; k++) {
      const at = 5 * k;
      time += numbers[at];
      pid += numbers[at + 1];
      ordinal += numbers[at + 2] + 1;
      chunk.time[k] = time;
      chunk.pid[k] = pid;
      chunk.ordinal[k] = ordinal;
      chunk.text.push(texts[numbers[at + 3]] + (numbers[at + 4] >= 0 ? String(numbers[at + 4]) : ''));
    }
    if (lineChunks.size > 8) lineChunks.clear();
    lineChunks.set(c, chunk);
  }
  return lineChunks.get(c);
}

// The last n lines printed up to tick t, the latest last.
function linesUpTo(t, n) {
  const found = [];
  for (let c = lastAtOrBefore(lineChunkStarts, t); c >= 0 && found.length < n; c--) {
    const chunk = lineChunk(c);
    for (let k = lastAtOrBefore(chunk.time, t); k >= 0 && found.length < n; k--) {
      found.push({ time: chunk.time[k], pid: chunk.pid[k], ordinal: chunk.ordinal[k], text: chunk.text[k] });
    }
  }
  return found.reverse();
}
const counterNames = ['USER2_i', 'USER3_i'];
const counters = new Map();   // variable -> {times, values}
for (const [name, digits] of Object.entries(run.counters)) {
  if (!counterNames.includes(name)) counterNames.push(name);
  const flat = decodeNumbers(digits);
  const times = new Float64Array(flat.length >> 1), values = new Float64Array(flat.length >> 1);
  for (let k = 0, time = 0; k < times.length; k++) {
    time += flat[2 * k];
    times[k] = time;
    values[k] = flat[2 * k + 1];
  }
  counters.set(name, { times, values });
}
// Each sleep with the tick its wake line came, Infinity while none came.
{
  const pendingWakes = new Map();
  for (const [time, pid] of run.wakes) {
    if (!pendingWakes.has(pid)) pendingWakes.set(pid, []);
    pendingWakes.get(pid).push(time);
  }
  for (const [time, pid, wake] of run.sleeps) {
    const wakes = pendingWakes.get(pid) || [];
    const woke = wakes.findIndex(w => w >= time);
    const p = byPid.get(pid);
    if (p) p.sleeps.push({ time, wake, woke: woke < 0 ? Infinity : wakes.splice(woke, 1)[0] });
  }
}
const total = run.total;

// The index of the last of the ordered times that is at most t, or -1.
function lastAtOrBefore(times, t) {
  let lo = 0, hi = times.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (times[mid] <= t) lo = mid + 1; else hi = mid;
  }
  return lo - 1;
}

// The ticks a slice lasted: to the next switch, or to the end of the run.
function sliceEnd(i) { return i + 1 < switches.length ? switches[i + 1].time : total; }

// A process's state at tick t, in words, or null before it started.
function stateAt(p, t, running) {
  if (p.start > t) return null;
  if (p.end >= 0 && p.end <= t) return 'ended at tick ' + p.end;
  const s = p.sleeps.find(z => z.time <= t && t < z.woke);
  if (s) return 'sleeping until tick ' + s.wake;
  return p.pid === running ? 'running' : 'runnable';
}

function name(pid) {
  const p = byPid.get(pid);
  return p ? p.program + ' (pid ' + pid + ')' : 'pid ' + pid;
}

// The scheduler's choice at switch i, in words: why it ran, and why it chose whom it chose.
function reason(i) {
  const s = switches[i];
  if (s.why === 'start') return 'init (pid ' + s.pid + ') holds the processor from the start-up; no choice has been made yet.';
  const before = i > 0 ? switches[i - 1] : null;
  let cause;
  if (s.why === 'slice') cause = 'the slice of pid ' + before.pid + ' was used up';
  else if (s.why === 'exit') cause = 'pid ' + before.pid + ' ended';
  else if (s.why === 'sleep') {
    const p = byPid.get(before.pid);
    const z = p && p.sleeps.find(x => x.time === s.time);
    cause = 'pid ' + before.pid + ' went to sleep' + (z ? ' until tick ' + z.wake : '');
  } else if (s.why === 'recharge') {
    const p = byPid.get(before.pid);
    cause = (p && p.end === s.time ? 'pid ' + before.pid + ' ended' : 'the slice of pid ' + before.pid + ' was used up') +
      ', and every runnable process had used up its slice, so every process but init got ' +
      (labSetting('recharge', 'reset') === 'half' ? 'half its ticks left and ' + labSetting('slice', '20') + ' more'
                                                  : labSetting('slice', '20') + ' ticks again');
  } else cause = 'the scheduler ran (' + s.why + ')';
  if (s.pid === 0 && s.counter === 0) {
    return cause + '; no process but init is runnable: init idles, and the scheduler runs again at each of its ticks.';
  }
  if (labSetting('choose', 'most') === 'first') {
    return cause + '; pid ' + s.pid + ' is the first runnable process with ticks left (--choose first), ' + s.counter + '.';
  }
  return cause + '; pid ' + s.pid + ' is the first with the most ticks left, ' + s.counter + '.';
}

// A lab setting of the run as its lab line names it, or designed, the
// design's value, where the line names it not (or the run has none).
function labSetting(name, designed) {
  const word = run.lab.split(' ').find(w => w.startsWith(name + '='));
  return word ? word.slice(name.length + 1) : designed;
}

// Elements, found once.
const $ = id => document.getElementById(id);
const canvas = $('timeline'), box = $('timeline-box'), spacer = $('timeline-spacer'), slider = $('slider');
let cursor = 0;
let selectedPid = -1;

// Pixels per tick: the window's width fitted, or full scale.
function tickPx() {
  if ($('full-scale').checked) return FULL_TICK_PX;
  return Math.max(1e-6, (box.clientWidth - LEFT - 12) / Math.max(1, total));
}

// The most of the timeline's height on the page; more lanes scroll in it.
const MOST_HEIGHT = 420;

// Draws the part of the timeline that is in view: the --at marks above,
// the lanes scrolled into view (pale where the process waits, blue where
// it sleeps), the bars and recharges, the cursor, and the axis below.
function draw() {
  const width = box.clientWidth;
  const content = TOP + LANE * processes.length + AXIS;
  const height = Math.min(content, MOST_HEIGHT);
  const scale = window.devicePixelRatio || 1;
  const px = tickPx();
  spacer.style.width = Math.ceil(LEFT + total * px + 12) + 'px';
  spacer.style.height = content + 'px';
  if (canvas.width !== Math.round(width * scale) || canvas.height !== Math.round(height * scale)) {
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(height * scale);
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.style.marginBottom = -height + 'px';
  }
  const g = canvas.getContext('2d');
  g.setTransform(scale, 0, 0, scale, 0, 0);
  g.clearRect(0, 0, width, height);
  const from = box.scrollLeft / px, to = from + (width - LEFT) / px;
  const x = t => LEFT + (t - from) * px;
  const lanesBottom = height - AXIS;
  const firstLane = Math.floor(box.scrollTop / LANE);
  const shown = processes.slice(firstLane, Math.ceil((box.scrollTop + lanesBottom - TOP) / LANE) + 1);
  const laneY = p => TOP + p.lane * LANE - box.scrollTop;
  const inView = p => p.lane >= firstLane && p.lane < firstLane + shown.length;
  g.save();
  g.beginPath(); g.rect(LEFT - 12, TOP, width - LEFT + 12, lanesBottom - TOP); g.clip();
  for (const p of shown) {
    const y = laneY(p);
    if (p.pid === selectedPid) { g.fillStyle = '#fff3e0'; g.fillRect(LEFT, y, width - LEFT, LANE); }
    const end = p.end >= 0 ? p.end : total;
    g.fillStyle = '#eceff1';
    g.fillRect(x(p.start), y + 4, (end - p.start) * px, LANE - 8);
    g.fillStyle = '#64b5f6';
    for (const z of p.sleeps) g.fillRect(x(z.time), y + 4, (Math.min(z.woke, end) - z.time) * px, LANE - 8);
  }
  const first = Math.max(0, lastAtOrBefore(switchTimes, from));
  g.strokeStyle = '#c62828';
  g.setLineDash([4, 3]);
  let lastRecharge = -Infinity;  // where the last recharge line was drawn: closer ones would hide the bars
  for (let i = first; i < switches.length && switches[i].time <= to; i++) {
    const s = switches[i], p = byPid.get(s.pid);
    if (s.recharge && x(s.time) - lastRecharge >= 4) {
      g.beginPath(); g.moveTo(x(s.time) + 0.5, TOP); g.lineTo(x(s.time) + 0.5, lanesBottom); g.stroke();
      lastRecharge = x(s.time);
    }
    if (!p || !inView(p)) continue;
    g.fillStyle = COLOURS[p.program] || '#e0e0e0';
    g.fillRect(x(s.time), laneY(p) + 2, Math.max(1, (sliceEnd(i) - s.time) * px), LANE - 4);
  }
  g.setLineDash([]);
  g.restore();
  g.save();
  g.beginPath(); g.rect(LEFT - 12, 0, width - LEFT + 12, height); g.clip();
  g.strokeStyle = '#6a1b9a'; g.fillStyle = '#6a1b9a';
  for (const [asked, taken] of run.marks) {
    if (taken < from - 1 || asked > to + 1) continue;
    g.beginPath(); g.moveTo(x(asked), TOP - 2); g.lineTo(x(asked) - 5, TOP - 12); g.lineTo(x(asked) + 5, TOP - 12); g.closePath(); g.stroke();
    g.beginPath(); g.moveTo(x(taken), TOP - 2); g.lineTo(x(taken) - 5, TOP - 12); g.lineTo(x(taken) + 5, TOP - 12); g.closePath(); g.fill();
  }
  g.fillStyle = '#424242'; g.font = '11px sans-serif'; g.textAlign = 'center';
  const step = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000]
    .find(n => n * px >= 48) || 1000000;
  g.fillRect(LEFT - 12, lanesBottom, width, 1);
  for (let t = Math.max(0, Math.floor(from / step) * step); t <= Math.min(to, total); t += step) {
    g.fillRect(x(t), lanesBottom, 1, 4);
    g.fillText(String(t), x(t), lanesBottom + 16);
  }
  g.fillStyle = '#c62828';
  g.fillRect(x(cursor) - 1, 0, 2, lanesBottom);
  g.restore();
  g.fillStyle = 'white'; g.fillRect(0, 0, LEFT - 12, lanesBottom);
  g.save();
  g.beginPath(); g.rect(0, TOP, LEFT - 12, lanesBottom - TOP); g.clip();
  g.fillStyle = '#212121'; g.font = '12px sans-serif'; g.textAlign = 'left';
  for (const p of shown) g.fillText(name(p.pid).slice(0, 20), 4, laneY(p) + LANE / 2 + 4, LEFT - 16);
  g.restore();
}

// Replaces the children of an element by rows made of cells of text.
function fillRows(body, rows, classOf) {
  body.replaceChildren(...rows.map(cells => {
    const tr = document.createElement('tr');
    for (const c of cells) { const td = document.createElement('td'); td.textContent = c; tr.append(td); }
    if (classOf) tr.className = classOf(cells);
    return tr;
  }));
}

// Processes the table of states shows in full; ended ones past them are counted.
const SHOWN_ENDED = 4;

// Shows the state at the cursor in the four panels.
function showState() {
  const i = lastAtOrBefore(switchTimes, cursor);
  const s = switches[Math.max(0, i)];
  const running = s && !(byPid.get(s.pid) && byPid.get(s.pid).end >= 0 && byPid.get(s.pid).end <= cursor) ? s.pid : -1;
  $('choice').textContent = s ? 'At tick ' + s.time + (s.recharge ? ', after a recharge,' : '') + ' the scheduler chose ' +
    name(s.pid) + ', with ' + s.counter + ' ticks left.' : '';
  const queue = [];
  for (let k = 0, pid = 0; s && k < s.queueLength; k++) {
    pid += switchNumbers[s.queueAt + 2 * k];
    const left = switchNumbers[s.queueAt + 2 * k + 1], p = byPid.get(pid);
    const li = document.createElement('li');
    li.dataset.pid = pid;
    li.dataset.left = left;
    li.textContent = 'pid ' + pid + ' ' + (p ? p.program : '?') + ': ' + left + (left === 1 ? ' tick' : ' ticks');
    if (pid === s.pid) { li.className = 'chosen'; li.title = 'chosen'; }
    queue.push(li);
  }
  $('queue').replaceChildren(...queue);
  $('reason').textContent = s ? reason(Math.max(0, i)) : '';

  const rows = [];
  let ended = 0;
  for (const p of processes) {
    const st = stateAt(p, cursor, running);
    if (st === null) continue;
    if (st.startsWith('ended') && ++ended > SHOWN_ENDED) continue;
    rows.push([String(p.pid), p.program, st]);
  }
  fillRows($('processes').tBodies[0], rows, cells => cells[2] === 'running' ? 'running' : '');
  $('processes-more').textContent = ended > SHOWN_ENDED ? 'and ' + (ended - SHOWN_ENDED) + ' more ended' : '';

  fillRows($('counters').tBodies[0], counterNames.map(n => {
    const c = counters.get(n), k = c ? lastAtOrBefore(c.times, cursor) : -1;
    return [n, k < 0 ? 'not set yet' : String(c.values[k])];
  }));

  const shown = [];
  for (const l of linesUpTo(cursor, 6)) {
    const before = shown.length ? shown[shown.length - 1].ordinal : -1;
    if (shown.length && l.ordinal !== before + 1) shown.push({ gap: l.ordinal - before - 1 });
    shown.push(l);
  }
  $('lines').tBodies[0].replaceChildren(...shown.slice(-6).map(l => {
    const tr = document.createElement('tr');
    if (l.gap !== undefined) {
      const td = document.createElement('td');
      td.colSpan = 3;
      td.className = 'gap';
      td.textContent = '\u2026 ' + l.gap + (l.gap === 1 ? ' line' : ' lines');
      tr.append(td);
      return tr;
    }
    for (const [text, cls] of [[String(l.time), 'time'], [l.pid >= 0 ? name(l.pid) : 'nobody', 'who'], [l.text, 'text']]) {
      const td = document.createElement('td');
      td.className = cls;
      td.textContent = text;
      tr.append(td);
    }
    return tr;
  }));
}

// Moves the cursor to tick t (kept within the run) and shows it everywhere.
function moveTo(t, fromAddress) {
  cursor = Math.max(0, Math.min(total, Math.round(Number.isFinite(t) ? t : 0)));
  slider.value = String(cursor);
  $('tick').textContent = String(cursor);
  if (!fromAddress) history.replaceState(null, '', '#tick=' + cursor);
  if ($('full-scale').checked) {
    const px = tickPx(), at = LEFT + cursor * px - box.scrollLeft;
    if (at < LEFT || at > box.clientWidth - 12) box.scrollLeft = Math.max(0, cursor * px - (box.clientWidth - LEFT) / 2);
  }
  draw();
  showState();
}

// The tick of the next switch after t, or of the previous one before it; t itself when there is none.
function nextSwitch(t) { const i = lastAtOrBefore(switchTimes, t) + 1; return i < switches.length ? switches[i].time : t; }
function previousSwitch(t) {
  const i = lastAtOrBefore(switchTimes, t - 1);
  return i >= 0 ? switches[i].time : 0;
}

function tickOfAddress() {
  const m = /^#tick=(\d+)$/.exec(location.hash);
  return m ? Number(m[1]) : 0;
}

// The summary, its columns taken by the names of its header.
function showSummary() {
  const header = run.summary.header;
  const pidColumn = header.indexOf('pid');
  const head = document.createElement('tr');
  for (const h of header) { const th = document.createElement('th'); th.textContent = h; head.append(th); }
  $('summary').tHead.replaceChildren(head);
  fillRows($('summary').tBodies[0], run.summary.rows);
  [...$('summary').tBodies[0].rows].forEach((tr, k) => {
    const pid = Number(run.summary.rows[k][pidColumn]);
    tr.dataset.pid = String(pid);
    tr.addEventListener('click', () => {
      selectedPid = selectedPid === pid ? -1 : pid;
      for (const other of $('summary').tBodies[0].rows) other.classList.toggle('selected', Number(other.dataset.pid) === selectedPid);
      draw();
    });
  });
  $('average').textContent = run.summary.average;
}

// The commands given with --at: the tick asked for and the tick taken.
function showCommands() {
  $('commands').replaceChildren(...run.marks.map(([asked, taken, word]) => {
    const li = document.createElement('li');
    li.textContent = 'COMMAND ' + word + ': given with --at for tick ' + asked + ', taken at tick ' + taken;
    return li;
  }));
}

function start() {
  const ended = run.stopped ? 'stopped by ' + run.stopped : 'ended by itself';
  $('about').textContent = processes.length + ' processes, ' + switches.length + ' slices, ' + total + ' ticks; the run ' +
    ended + '.' + (run.lab ? ' Lab settings: ' + run.lab + '.' : '');
  $('total').textContent = String(total);
  slider.max = String(total);
  slider.addEventListener('input', () => moveTo(Number(slider.value)));
  $('prev-tick').addEventListener('click', () => moveTo(cursor - 1));
  $('next-tick').addEventListener('click', () => moveTo(cursor + 1));
  $('prev-switch').addEventListener('click', () => moveTo(previousSwitch(cursor)));
  $('next-switch').addEventListener('click', () => moveTo(nextSwitch(cursor)));
  $('full-scale').addEventListener('change', () => moveTo(cursor));
  box.addEventListener('scroll', draw);
  window.addEventListener('resize', () => moveTo(cursor, true));
  window.addEventListener('hashchange', () => moveTo(tickOfAddress(), true));
  canvas.addEventListener('click', e => {
    const r = canvas.getBoundingClientRect();
    const offset = e.clientX - r.left;
    if (offset >= LEFT) moveTo(box.scrollLeft / tickPx() + (offset - LEFT) / tickPx());
  });
  document.addEventListener('keydown', e => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    const jump = e.shiftKey || e.ctrlKey || e.altKey || e.metaKey;
    const forward = e.key === 'ArrowRight';
    moveTo(jump ? (forward ? nextSwitch(cursor) : previousSwitch(cursor)) : cursor + (forward ? 1 : -1));
    e.preventDefault();
  });
  showCommands();
  moveTo(tickOfAddress(), true);
  performance.mark('page-ready');  // for the benchmark: the page is shown
  setTimeout(showSummary, 0);      // a long run's table after the first frame
}

start();
