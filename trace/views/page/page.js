// The page of a run of VURIZ: reads the run that vuriz-trace wrote into
// the element #run and shows, at the cursor, what the trace reported up to
// it. The cursor stands on one event of the run (a start, choice, tick,
// sleep, wake, exit or command taken); every panel shows the state just
// after it. Everything shown comes from the trace; text is set with
// textContent only, so that no byte of the run is ever markup.
'use strict';

// The page's one entry: showRun(data) takes the run as vuriz-trace writes
// it (the JSON of #run) and builds the page from it.
function showRun(run) {

// Geometry of the timeline, in CSS pixels, at the usual and the
// presentation size.
const SIZES = {
  usual: { left: 130, lane: 26, top: 22, axis: 28, names: 13, axisFont: 12 },
  large: { left: 190, lane: 40, top: 28, axis: 36, names: 19, axisFont: 17 },
};
let size = SIZES.usual;
const FULL_TICK_PX = 4;   // a tick at full scale, as in the SVG picture
// Bar colours, each at 3:1 or more against the pale lane (#eceff1) and the
// white page: the programs' own, from their rows (run.colours); a program
// of no row takes OTHER_COLOUR.
const OTHER_COLOUR = '#6a1b9a';
const LANE_COLOUR = '#eceff1';
const RECHARGE_COLOUR = '#c62828';   // dashed lines of the recharges
const CURSOR_COLOUR = '#000000';     // the cursor: no bar or recharge line is black
const colourOf = program => (Object.hasOwn(run.colours, program) ? run.colours[program] : OTHER_COLOUR);

// The kinds of events, in the order vuriz-trace numbers them.
const START = 0, CHOICE = 1, TICK = 2, SLEEP = 3, WAKE = 4, EXIT = 5, COMMAND = 6, DISPATCH = 7;

const processes = run.processes.map(([pid, program, start, end], lane) =>
  ({ pid, program, start, end, lane, sleeps: [] }));
const byPid = new Map(processes.map(p => [p.pid, p]));
const total = run.total;
const rules = run.rules;

// Numbers come as strings of digits: base 32, the lowest first, the last
// digit of each from FINAL; 2n for n >= 0 and -2n - 1 for n < 0.
const CONTINUING = 'GHIJKLMNOPQRSTUVWXYZ0123456789-.', FINAL = 'abcdefghijklmnopqrstuvwxyzABCDEF';
const DIGIT = new Int8Array(128).fill(-1);
for (let d = 0; d < 32; d++) { DIGIT[CONTINUING.charCodeAt(d)] = d; DIGIT[FINAL.charCodeAt(d)] = 32 + d; }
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

// The events as columns: kind, tick, pid, then a and b by kind (a choice's
// ticks left and why, a tick's ticks left, a sleep's wake tick, a command's
// index, a dispatch's resume point and stepctr), a choice's cause and
// recharge, and where a choice's queue or a dispatch's records begin in
// numbers (each record: pid less the pid before, ticks left).
const numbers = decodeNumbers(run.events);
const eventCount = (() => {
  let n = 0;
  for (let k = 0; k < numbers.length; n++) {
    const kind = numbers[k];
    k += 2;
    if (kind === CHOICE) k += 5 + 1 + 2 * numbers[k + 5];
    else if (kind === DISPATCH) k += 3 + 1 + 2 * numbers[k + 3];
    else if (kind === TICK) { n += numbers[k + 2]; k += 3; }
    else if (kind === SLEEP) k += 2;
    else k += 1;
  }
  return n;
})();
const ev = {
  kind: new Int8Array(eventCount), time: new Float64Array(eventCount), pid: new Int32Array(eventCount),
  a: new Int32Array(eventCount), b: new Int32Array(eventCount), cause: new Int32Array(eventCount),
  recharge: new Uint8Array(eventCount), list: new Int32Array(eventCount), listLength: new Int32Array(eventCount),
};
for (let e = 0, k = 0, time = 0; e < eventCount; e++) {
  const kind = numbers[k];
  time += numbers[k + 1];
  k += 2;
  ev.kind[e] = kind;
  ev.time[e] = time;
  if (kind === CHOICE) {
    ev.pid[e] = numbers[k]; ev.a[e] = numbers[k + 1]; ev.b[e] = numbers[k + 2]; ev.cause[e] = numbers[k + 3];
    ev.recharge[e] = numbers[k + 4]; ev.listLength[e] = numbers[k + 5]; ev.list[e] = k + 6;
    k += 6 + 2 * numbers[k + 5];
  } else if (kind === DISPATCH) {
    ev.pid[e] = numbers[k]; ev.a[e] = numbers[k + 1]; ev.b[e] = numbers[k + 2];
    ev.listLength[e] = numbers[k + 3]; ev.list[e] = k + 4;
    k += 4 + 2 * numbers[k + 3];
  } else if (kind === TICK) {
    // A run of ticks: the first, then as many more, each a tick later with one tick less.
    ev.pid[e] = numbers[k]; ev.a[e] = numbers[k + 1];
    for (let more = numbers[k + 2]; more > 0; more--) {
      e++;
      ev.kind[e] = TICK; ev.time[e] = ++time; ev.pid[e] = ev.pid[e - 1]; ev.a[e] = Math.max(0, ev.a[e - 1] - 1);
    }
    k += 3;
  } else if (kind === SLEEP) {
    ev.pid[e] = numbers[k]; ev.a[e] = numbers[k + 1];
    k += 2;
  } else if (kind === COMMAND) {
    ev.a[e] = numbers[k]; ev.pid[e] = -1;
    k += 1;
  } else {
    ev.pid[e] = numbers[k];
    k += 1;
  }
}
// The records that a choice or a dispatch gives new ticks left, as [pid, ticks left].
function recordsOf(e) {
  const out = [];
  for (let k = 0, pid = 0; k < ev.listLength[e]; k++) {
    pid += numbers[ev.list[e] + 2 * k];
    out.push([pid, numbers[ev.list[e] + 2 * k + 1]]);
  }
  return out;
}

// The stops of the cursor: every event but a dispatch, which belongs to
// the choice before it. Lists of the stops that are choices and ticks.
// Columns of numbers, so that a long run's are quick to make.
const { stops, choiceStops, tickStops, stopTimes } = (() => {
  let count = 0, choices = 0, ticks = 0;
  for (let e = 0; e < eventCount; e++) {
    if (ev.kind[e] !== DISPATCH) count++;
    if (ev.kind[e] === CHOICE) choices++;
    if (ev.kind[e] === TICK) ticks++;
  }
  const out = { stops: new Int32Array(Math.max(1, count)).fill(-1), choiceStops: new Int32Array(choices),
    tickStops: new Int32Array(ticks), stopTimes: new Float64Array(Math.max(1, count)) };
  for (let e = 0, s = 0, c = 0, t = 0; e < eventCount; e++) {
    if (ev.kind[e] === DISPATCH) continue;
    if (ev.kind[e] === CHOICE) out.choiceStops[c++] = s;
    if (ev.kind[e] === TICK) out.tickStops[t++] = s;
    out.stopTimes[s] = ev.time[e];
    out.stops[s++] = e;
  }
  return out;  // a run with no event has one stop, before everything
})();
// The event after the last that a stop takes in: the next stop's event.
const stopEnd = s => (s + 1 < stops.length ? stops[s + 1] : eventCount);
// The slices, one a choice (or init's start): bars of the timeline.
const slices = [];
for (let s = 0; s < stops.length; s++) {
  const e = stops[s], kind = e >= 0 ? ev.kind[e] : -1;
  if (kind === CHOICE || (kind === START && slices.length === 0)) {
    slices.push({ time: ev.time[e], pid: ev.pid[e], recharge: kind === CHOICE && ev.recharge[e] === 1, stop: s });
  }
}
const sliceTimes = Float64Array.from(slices, x => x.time);
const sliceEnd = i => (i + 1 < slices.length ? slices[i + 1].time : total);
for (let e = 0; e < eventCount; e++) {
  if (ev.kind[e] !== SLEEP && ev.kind[e] !== WAKE) continue;
  if (ev.kind[e] === SLEEP && byPid.has(ev.pid[e])) byPid.get(ev.pid[e]).sleeps.push({ time: ev.time[e], wake: ev.a[e], woke: Infinity });
  if (ev.kind[e] === WAKE && byPid.has(ev.pid[e])) {
    const z = byPid.get(ev.pid[e]).sleeps.findLast(x => x.woke === Infinity);
    if (z) z.woke = ev.time[e];
  }
}

// The index of the last of the ordered values that is at most t, or -1.
function lastAtOrBefore(values, t) {
  let lo = 0, hi = values.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid] <= t) lo = mid + 1; else hi = mid;
  }
  return lo - 1;
}

// The state of the system after events [0, end): for each live process its
// ticks left and, while it sleeps, the tick it wakes at; who holds the
// processor; the last choice, dispatch, tick and command. Kept every
// CHECKPOINT events, so that any state is a short replay away.
const CHECKPOINT = 256;
function emptyState() {
  return { live: new Map(), running: -1, lastRunner: -1, choice: -1, dispatch: -1, tick: -1, steps: null, end: 0 };
}
function copyState(s) {
  const c = Object.assign({}, s);
  c.live = new Map([...s.live].map(([pid, r]) => [pid, Object.assign({}, r)]));
  return c;
}
function apply(s, e) {
  const kind = ev.kind[e], pid = ev.pid[e];
  const record = () => { if (!s.live.has(pid)) s.live.set(pid, { left: run.slice, wake: -1 }); return s.live.get(pid); };
  if (kind === START) {
    record();
    if (s.running < 0 && s.choice < 0) { s.running = pid; s.lastRunner = pid; }
  } else if (kind === CHOICE) {
    for (const [p, left] of recordsOf(e)) { if (s.live.has(p)) s.live.get(p).left = left; }
    s.running = pid; s.lastRunner = pid; s.choice = e; s.steps = null;
  } else if (kind === TICK) {
    record().left = ev.a[e]; s.tick = e; s.steps = 0;
  } else if (kind === SLEEP) {
    record().wake = ev.a[e]; s.steps = null;
  } else if (kind === WAKE) {
    record().wake = -1;
  } else if (kind === EXIT) {
    s.live.delete(pid);
    if (s.running === pid) s.running = -1;
    s.steps = null;
  } else if (kind === DISPATCH) {
    for (const [p, left] of recordsOf(e)) { if (s.live.has(p)) s.live.get(p).left = left; }
    s.dispatch = e; s.steps = ev.b[e];
  } else if (kind === COMMAND) {
    s.steps = null;
  }
  s.end = e + 1;
}
// The checkpoints are made as far as a state asks, and the rest a part at
// a time once the page is shown.
const checkpoints = [emptyState()];
const replayed = emptyState();   // the state after the last checkpoint made
function checkpointsUpTo(c) {
  while (checkpoints.length <= c && replayed.end < eventCount) {
    const to = Math.min(eventCount, replayed.end + CHECKPOINT);
    for (let e = replayed.end; e < to; e++) apply(replayed, e);
    if (to % CHECKPOINT === 0) checkpoints.push(copyState(replayed));
    else break;
  }
}
function stateAfter(end) {
  checkpointsUpTo(Math.floor(end / CHECKPOINT));
  const c = Math.min(checkpoints.length - 1, Math.floor(end / CHECKPOINT));
  const s = copyState(checkpoints[c]);
  for (let e = s.end; e < end; e++) apply(s, e);
  return s;
}
function checkpointsInIdleTime() {
  const before = checkpoints.length;
  checkpointsUpTo(before + 64);
  if (checkpoints.length > before) setTimeout(checkpointsInIdleTime, 0);
}

// The printed lines come in chunks, each decoded only when the cursor
// needs it: the first line of each starts from time 0, ordinal -1, pid 0, events 0.
const texts = run.texts;
const lineChunkStarts = Float64Array.from(run.lineStarts);
const lineChunks = new Map();
function lineChunk(c) {
  if (!lineChunks.has(c)) {
    const n = decodeNumbers(run.lines[c]);
    const chunk = { time: [], pid: [], ordinal: [], events: [], text: [] };
    const add = (time, pid, ordinal, events, text) => {
      chunk.time.push(time); chunk.pid.push(pid); chunk.ordinal.push(ordinal); chunk.events.push(events); chunk.text.push(text);
    };
    for (let at = 0, time = 0, ordinal = -1, pid = 0, events = 0; at < n.length;) {
      time += n[at]; pid += n[at + 1]; ordinal += n[at + 2] + 1; events += n[at + 3];
      const text = texts[n[at + 4]];
      let number = n[at + 5];
      add(time, pid, ordinal, events, text + (number >= 0 ? String(number) : ''));
      // A run: as many lines more, each the next number, a tick later where its bit is 1.
      const more = n[at + 6];
      at += 7;
      for (let k = 0; k < more; k++) {
        const dt = (n[at + (k >> 2)] >> (k & 3)) & 1;
        time += dt; events += dt; ordinal++; number++;
        add(time, pid, ordinal, events, text + String(number));
      }
      at += Math.ceil(more / 4);
    }
    for (const column of ['time', 'pid', 'ordinal', 'events']) chunk[column] = Float64Array.from(chunk[column]);
    if (lineChunks.size > 8) lineChunks.clear();
    lineChunks.set(c, chunk);
  }
  return lineChunks.get(c);
}
// The last n lines printed before event end (and so up to tick t), the latest last.
function linesBefore(end, t, n) {
  const found = [];
  for (let c = lastAtOrBefore(lineChunkStarts, t); c >= 0 && found.length < n; c--) {
    const chunk = lineChunk(c);
    for (let k = lastAtOrBefore(chunk.events, end); k >= 0 && found.length < n; k--) {
      found.push({ time: chunk.time[k], pid: chunk.pid[k], ordinal: chunk.ordinal[k], text: chunk.text[k] });
    }
  }
  return found.reverse();
}

// The loop counters, each a list of entries as vuriz-trace writes them:
// a value (the events before it, the value, the pid that set it, each as
// a difference from the value before) and how many more follow with the
// same differences. Kept so, as columns: an entry's first value, its
// steps, and how many values it holds.
const counterNames = Object.keys(run.counters).sort();
const counters = new Map();
for (const name of counterNames) {
  const flat = decodeNumbers(run.counters[name]);
  const entries = flat.length >> 2;
  const c = { events: new Float64Array(entries), values: new Float64Array(entries), pids: new Int32Array(entries),
    eventStep: new Float64Array(entries), valueStep: new Float64Array(entries), count: new Float64Array(entries) };
  for (let k = 0, events = 0, value = 0, pid = 0; k < entries; k++) {
    const [de, dv, dp, more] = flat.subarray(4 * k, 4 * k + 4);
    events += de; value += dv; pid += dp;
    c.events[k] = events; c.values[k] = value; c.pids[k] = pid;
    c.eventStep[k] = de; c.valueStep[k] = dv; c.count[k] = 1 + more;
    events += de * more; value += dv * more;
  }
  counters.set(name, c);
}
// The last value of counter c set before event end, and the pid that set
// it; null when none was.
function counterBefore(c, end) {
  const k = lastAtOrBefore(c.events, end);
  if (k < 0) return null;
  const j = c.eventStep[k] > 0 ? Math.min(c.count[k] - 1, Math.floor((end - c.events[k]) / c.eventStep[k])) : c.count[k] - 1;
  return { value: c.values[k] + j * c.valueStep[k], pid: c.pids[k] };
}

function name(pid) {
  const p = byPid.get(pid);
  return p ? p.program + ' (pid ' + pid + ')' : 'pid ' + pid;
}
const ticksWord = n => n + (n === 1 ? ' tick' : ' ticks');
const ordinal = n => n + (n % 100 >= 11 && n % 100 <= 13 ? 'th' : ['th', 'st', 'nd', 'rd'][n % 10] || 'th');

// The run queue as choice e saw it: every runnable record, in queue
// (pid) order, with its ticks left.
function queueOf(e) {
  return [...stateAfter(e + 1).live].filter(([, r]) => r.wake < 0).sort((a, b) => a[0] - b[0]).map(([p, r]) => [p, r.left]);
}

// The choice of event e in words: what made the scheduler run, whether it
// recharged, and why it chose whom it chose, by the run's own rules.
function reason(e) {
  if (ev.kind[e] === START) {
    return name(ev.pid[e]) + ' holds the processor from the start-up; no choice has been made yet.';
  }
  const before = stateAfter(e);
  const prev = before.lastRunner;
  const cause = run.words[ev.cause[e]];
  let text;
  if (cause === 'sleep') {
    const sleep = before.live.get(prev);
    text = name(prev) + ' went to sleep' + (sleep && sleep.wake >= 0 ? ' until tick ' + sleep.wake : '');
  } else if (cause === 'exit') {
    text = name(prev) + ' ended';
  } else if (prev === 0 && (before.choice >= 0 ? ev.a[before.choice] : run.slice) === 0) {
    text = name(0) + ', idling with no ticks left, was charged a tick';
  } else {
    text = 'the slice of ' + name(prev) + ' was used up';
  }
  if (ev.recharge[e]) text += '; every runnable process had 0 ticks left, so the scheduler recharged: ' + rules.recharge;
  const pid = ev.pid[e], left = ev.a[e];
  if (pid === 0 && left === 0) {
    return text + '; no process but init is runnable: init idles, and the scheduler runs again at each of its ticks.';
  }
  text += '; ' + name(pid) + ' is ' + rules.choose + ', ' + left;
  const queue = queueOf(e);
  const passed = queue.slice(0, queue.findIndex(([p]) => p === pid)).filter(([, l]) => l > 0);
  if (passed.length) {
    text += ', so it passes over ' + passed.map(([p, l]) => name(p) + ' with ' + ticksWord(l)).join(' and ') +
      ', earlier in the queue';
  }
  return text + '.';
}

// What event e did, in a few words: for the live region and the event list.
function said(e) {
  if (e < 0) return 'nothing has happened yet';
  const pid = ev.pid[e], t = ev.time[e];
  switch (ev.kind[e]) {
    case START: return 'tick ' + t + ': ' + name(pid) + ' started';
    case CHOICE: return 'tick ' + t + ': the scheduler chose ' + name(pid) + ', ' + ticksWord(ev.a[e]) + ' left' +
      (ev.recharge[e] ? ', after a recharge' : '');
    case TICK: return 'tick ' + t + ' charged to ' + name(pid) + ', ' + ticksWord(ev.a[e]) + ' left';
    case SLEEP: return 'tick ' + t + ': ' + name(pid) + ' went to sleep until tick ' + ev.a[e];
    case WAKE: return 'tick ' + t + ': ' + name(pid) + ' woke';
    case EXIT: return 'tick ' + t + ': ' + name(pid) + ' ended';
    case COMMAND: return 'tick ' + t + ': the shell took COMMAND ' + run.commands[ev.a[e]][2];
  }
  return '';
}

// Elements, found once.
const $ = id => document.getElementById(id);
const canvas = $('timeline'), box = $('timeline-box'), spacer = $('timeline-spacer'), slider = $('slider');
let cursor = 0;          // the stop shown
let selectedPid = -1;    // the process whose lane is marked
let state = stateAfter(stopEnd(0));

// Pixels per tick: the window's width fitted, or full scale.
function tickPx() {
  if ($('full-scale').checked) return FULL_TICK_PX;
  return Math.max(1e-6, (box.clientWidth - size.left - 12) / Math.max(1, total));
}

// Sleep is drawn as black hatching on white: a pattern, not a colour.
let sleepPattern = null;
function hatch(g) {
  if (!sleepPattern) {
    const tile = document.createElement('canvas');
    tile.width = tile.height = 8;
    const t = tile.getContext('2d');
    t.fillStyle = '#ffffff'; t.fillRect(0, 0, 8, 8);
    t.strokeStyle = '#212121'; t.lineWidth = 1.5;
    t.beginPath(); t.moveTo(0, 8); t.lineTo(8, 0); t.moveTo(-2, 2); t.lineTo(2, -2); t.moveTo(6, 10); t.lineTo(10, 6); t.stroke();
    sleepPattern = g.createPattern(tile, 'repeat');
  }
  return sleepPattern;
}

// Sizes the timeline's scrolled area to all its lanes and ticks; returns
// the height of the canvas, which shows as many lanes as fit in a part of the window.
function fitTimeline() {
  const content = size.top + size.lane * processes.length + size.axis;
  const height = Math.min(content, Math.max(200, Math.round(window.innerHeight * 0.45)));
  spacer.style.width = Math.ceil(size.left + total * tickPx() + 12) + 'px';
  spacer.style.height = content + 'px';
  box.style.maxHeight = height + 2 + 'px';
  return height;
}

// The still part of the timeline: lanes, bars, sleeps, recharges, the --at marks and the axis.
function drawStill(g, { width, height, px, from, to, x, lanesBottom, shown, laneY, inView }) {
  const { left: LEFT, lane: LANE, top: TOP } = size;
  g.save();
  g.beginPath(); g.rect(LEFT - 12, TOP, width - LEFT + 12, lanesBottom - TOP); g.clip();
  for (const p of shown) {
    const y = laneY(p);
    if (p.pid === selectedPid) { g.fillStyle = '#fff3e0'; g.fillRect(LEFT, y, width - LEFT, LANE); }
    const end = p.end >= 0 ? p.end : total;
    g.fillStyle = LANE_COLOUR;
    g.fillRect(x(p.start), y + 4, Math.max(0, (end - p.start) * px), LANE - 8);
  }
  // The slices: a bar from each choice to the next, at least a pixel wide
  // where that pixel is not the next state's.
  const first = Math.max(0, lastAtOrBefore(sliceTimes, from));
  g.strokeStyle = RECHARGE_COLOUR;
  g.setLineDash([4, 3]);
  let lastRecharge = -Infinity;  // where the last recharge line was drawn: closer ones would hide the bars
  for (let i = first; i < slices.length && slices[i].time <= to; i++) {
    const s = slices[i], p = byPid.get(s.pid);
    if (s.recharge && x(s.time) - lastRecharge >= 4) {
      g.beginPath(); g.moveTo(x(s.time) + 0.5, TOP); g.lineTo(x(s.time) + 0.5, lanesBottom); g.stroke();
      lastRecharge = x(s.time);
    }
    if (!p || !inView(p)) continue;
    const ticks = sliceEnd(i) - s.time;
    g.fillStyle = colourOf(p.program);
    if (ticks === 0) {
      g.fillRect(x(s.time) - 1, laneY(p), 2, 3);  // chosen and gone in the same tick
      continue;
    }
    const asleepNext = p.sleeps.some(z => z.time === sliceEnd(i));
    const w = ticks * px >= 1 || asleepNext ? ticks * px : 1;
    g.fillRect(x(s.time), laneY(p) + 2, w, LANE - 4);
  }
  g.setLineDash([]);
  for (const p of shown) {
    const y = laneY(p), end = p.end >= 0 ? p.end : total;
    g.fillStyle = hatch(g);
    for (const z of p.sleeps) {
      if (z.woke < from || z.time > to) continue;
      g.fillRect(x(z.time), y + 4, Math.max(1, (Math.min(z.woke, end) - z.time) * px), LANE - 8);
    }
  }
  g.restore();
  g.save();
  g.beginPath(); g.rect(LEFT - 12, 0, width - LEFT + 12, height); g.clip();
  g.strokeStyle = '#4a148c'; g.fillStyle = '#4a148c';
  // A mark within 3 pixels of the one drawn before would only hide it.
  const triangle = (at, filled) => {
    g.beginPath(); g.moveTo(at, TOP - 2); g.lineTo(at - 5, TOP - 12); g.lineTo(at + 5, TOP - 12); g.closePath();
    if (filled) g.fill(); else g.stroke();
  };
  let lastAsked = -Infinity, lastTaken = -Infinity;
  for (const [asked, taken] of run.commands) {
    if (asked < 0 || taken < from - 1 || asked > to + 1) continue;
    if (Math.abs(x(asked) - lastAsked) >= 3) { triangle(x(asked), false); lastAsked = x(asked); }
    if (Math.abs(x(taken) - lastTaken) >= 3) { triangle(x(taken), true); lastTaken = x(taken); }
  }
  g.fillStyle = '#212121'; g.font = size.axisFont + 'px sans-serif'; g.textAlign = 'center';
  const step = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000]
    .find(n => n * px >= 4 * size.axisFont) || 1000000;
  g.fillRect(LEFT - 12, lanesBottom, width, 1);
  for (let t = Math.max(0, Math.floor(from / step) * step); t <= Math.min(to, total); t += step) {
    g.fillRect(x(t), lanesBottom, 1, 4);
    g.fillText(String(t), x(t), lanesBottom + size.axisFont + 4);
  }
  g.restore();
}
const layer = document.createElement('canvas');
let layerKey = '';

// Draws the part of the timeline that is in view: the --at marks above,
// the lanes (pale where the process waits, hatched where it sleeps), the
// bars and recharges, the cursor, and the axis below. A bar narrower than
// a pixel is drawn a pixel wide only where its lane shows no other state;
// a slice of no ticks is a notch above its lane.
function draw() {
  const { left: LEFT, lane: LANE, top: TOP, axis: AXIS } = size;
  const width = box.clientWidth;
  const height = fitTimeline();
  const scale = window.devicePixelRatio || 1;
  const px = tickPx();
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
  // What does not move with the cursor is drawn once for each view and kept.
  const key = [width, height, scale, px, box.scrollLeft, box.scrollTop, LANE, selectedPid].join();
  if (key === layerKey) {
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.drawImage(layer, 0, 0);
    g.setTransform(scale, 0, 0, scale, 0, 0);
  } else {
    drawStill(g, { width, height, px, from, to, x, lanesBottom, shown, laneY, inView });
    if (layer.width !== canvas.width || layer.height !== canvas.height) {
      layer.width = canvas.width;
      layer.height = canvas.height;
    }
    const copy = layer.getContext('2d');
    copy.clearRect(0, 0, layer.width, layer.height);
    copy.drawImage(canvas, 0, 0);
    layerKey = key;
  }
  g.save();
  g.beginPath(); g.rect(LEFT - 12, 0, width - LEFT + 12, height); g.clip();
  const at = x(stopTimes[cursor]);
  g.fillStyle = CURSOR_COLOUR;
  g.fillRect(at - 1, TOP - 4, 3, lanesBottom - TOP + 4);
  g.beginPath(); g.moveTo(at - 6, 2); g.lineTo(at + 7, 2); g.lineTo(at + 0.5, TOP - 4); g.closePath(); g.fill();
  g.restore();
  g.fillStyle = 'white'; g.fillRect(0, 0, LEFT - 12, lanesBottom);
  g.save();
  g.beginPath(); g.rect(0, TOP, LEFT - 12, lanesBottom - TOP); g.clip();
  g.font = size.names + 'px sans-serif'; g.textAlign = 'left';
  for (const p of shown) {
    const y = laneY(p);
    g.fillStyle = colourOf(p.program);
    g.fillRect(2, y + LANE / 2 - 5, 10, 10);
    g.fillStyle = p.pid === state.running ? '#000000' : '#212121';
    g.font = (p.pid === state.running ? 'bold ' : '') + size.names + 'px sans-serif';
    g.fillText(name(p.pid).slice(0, 20), 16, y + LANE / 2 + size.names / 3, LEFT - 30);
  }
  g.restore();
}

// Replaces the rows of a table body by rows made of cells of text.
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

// A process's state in words, from the state after the cursor, or null before it started.
function stateOf(p, t) {
  if (p.start > t || (!state.live.has(p.pid) && !(p.end >= 0))) return null;
  const r = state.live.get(p.pid);
  if (!r) return 'ended at tick ' + p.end;
  if (r.wake >= 0) return 'sleeping until tick ' + r.wake;
  return p.pid === state.running ? 'running' : 'runnable';
}

// Where the next tick falls, from stepctr after the cursor and the next tick line.
function nextTickWords(t) {
  const e = stops[cursor];
  let words = '';
  if (state.steps !== null && state.dispatch >= 0 && state.dispatch < stopEnd(cursor) && ev.kind[e] === CHOICE) {
    const d = state.dispatch, more = run.tickSteps + 1 - ev.b[d];
    words = name(ev.pid[d]) + ' goes on at resume point ' + ev.a[d] + ' with stepctr at ' + ev.b[d] +
      ': the next tick falls at the step point that counts the ' + ordinal(Math.max(1, more)) + ' step from here. ';
  } else if (state.steps === 0) {
    words = 'stepctr is 0 after the tick: the next tick falls at the step point that counts the ' +
      ordinal(run.tickSteps + 1) + ' step from here. ';
  }
  const next = tickStops[lastAtOrBefore(tickStops, cursor) + 1];
  if (next !== undefined) words += 'Next tick: ' + stopTimes[next] + ', charged to ' + name(ev.pid[stops[next]]) + '.';
  else words += 'No tick follows.';
  return words;
}

// Shows the state after the cursor's stop in the panels.
function showState() {
  const e = stops[cursor], t = stopTimes[cursor];
  state = stateAfter(stopEnd(cursor));
  // The run queue now: every runnable record, in queue order, with its ticks left.
  const queue = [];
  for (const [pid, r] of [...state.live].sort((a, b) => a[0] - b[0])) {
    if (r.wake >= 0) continue;
    const li = document.createElement('li');
    li.dataset.pid = pid;
    li.dataset.left = r.left;
    li.textContent = 'pid ' + pid + ' ' + (byPid.get(pid) ? byPid.get(pid).program : '?') + ': ' + ticksWord(r.left);
    if (pid === state.running) { li.className = 'chosen'; li.title = 'running'; }
    queue.push(li);
  }
  $('queue').replaceChildren(...queue);
  $('next-tick-at').textContent = nextTickWords(t);
  const c = state.choice;
  if (c >= 0) {
    $('choice').textContent = 'The last choice, at tick ' + ev.time[c] + ': the scheduler chose ' + name(ev.pid[c]) +
      ' with ' + ticksWord(ev.a[c]) + ' left; its queue was ' +
      queueOf(c).map(([p, l]) => p + ':' + l).join(' ') + '.';
    $('reason').textContent = reason(c);
  } else {
    $('choice').textContent = '';
    $('reason').textContent = e >= 0 ? reason(stops.find(s => ev.kind[s] === START) ?? e) : '';
  }
  $('event').textContent = 'Now: ' + said(e) + '.';

  const rows = [];
  let ended = 0;
  for (const p of processes) {
    const st = stateOf(p, t);
    if (st === null) continue;
    if (st.startsWith('ended') && ++ended > SHOWN_ENDED) continue;
    const r = state.live.get(p.pid);
    rows.push([String(p.pid), p.program, st, r ? String(r.left) : '']);
  }
  fillRows($('processes').tBodies[0], rows, cells => (cells[2] === 'running' ? 'running' : ''));
  $('processes-more').textContent = ended > SHOWN_ENDED ? 'and ' + (ended - SHOWN_ENDED) + ' more ended' : '';

  const end = stopEnd(cursor);
  fillRows($('counters').tBodies[0], counterNames.map(n => {
    const value = counterBefore(counters.get(n), end);
    return [n, value ? String(value.value) : 'not set yet', value ? 'set by ' + name(value.pid) : ''];
  }));
  showLines(end, t);
  showCommands(t);
}

// The printed lines up to the cursor: the last ones, and earlier ones on asking.
let linesShown = 6;
function showLines(end, t) {
  const shown = [];
  for (const l of linesBefore(end, t, linesShown)) {
    const before = shown.length ? shown[shown.length - 1].ordinal : -1;
    if (shown.length && l.ordinal !== before + 1) shown.push({ gap: l.ordinal - before - 1 });
    shown.push(l);
  }
  $('lines').tBodies[0].replaceChildren(...shown.slice(-linesShown).map(l => {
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
    tr.dataset.tick = l.time;
    tr.tabIndex = 0;
    tr.title = 'go to tick ' + l.time;
    return tr;
  }));
  $('earlier-lines').hidden = linesBefore(end, t, linesShown + 1).length <= linesShown;
}

// The commands as the cursor sees them: those taken, those asked for
// with --at and not yet taken (pending), and those to come. The list
// follows the cursor: the last few taken, every pending one, the next few
// to come, with the number of those folded away before and after.
const COMMANDS_AROUND = 4;
const commandTaken = Float64Array.from(run.commands, c => c[1]);  // in the order taken
function showCommands(t) {
  const taken = lastAtOrBefore(commandTaken, t) + 1;
  const pending = [];
  for (let k = taken; k < run.commands.length && run.commands[k][0] >= 0 && run.commands[k][0] <= t; k++) pending.push(k);
  const from = Math.max(0, taken - COMMANDS_AROUND);
  const to = Math.min(run.commands.length, taken + pending.length + COMMANDS_AROUND);
  const item = (text, cls, tick) => {
    const li = document.createElement('li');
    li.textContent = text;
    li.className = cls;
    if (tick !== undefined) { li.dataset.tick = tick; li.tabIndex = 0; }
    return li;
  };
  const items = [];
  if (from > 0) items.push(item('\u2026 ' + from + ' taken before', 'fold', run.commands[from - 1][1]));
  for (let k = from; k < to; k++) {
    const [asked, at, word] = run.commands[k];
    const given = asked >= 0 ? 'given with --at for tick ' + asked + ', ' : '';
    const status = k < taken ? 'taken at tick ' + at : asked >= 0 && asked <= t ? 'pending: asked for, not yet taken'
      : asked >= 0 ? 'to come' : 'not yet read';
    items.push(item('COMMAND ' + word + ': ' + given + status, k < taken ? 'taken' : asked >= 0 && asked <= t ? 'pending' : 'later', at));
  }
  if (to < run.commands.length) items.push(item('\u2026 ' + (run.commands.length - to) + ' more to come', 'fold', run.commands[to][1]));
  $('commands').replaceChildren(...items);
  $('commands-count').textContent = 'Commands: ' + taken + ' taken, ' + pending.length + ' pending, ' +
    (run.commands.length - taken - pending.length) + ' to come';
  $('commands-box').hidden = run.commands.length === 0;
}

// The stop that shows tick t: its last, the state at the end of the tick.
function stopOfTick(t) { return Math.max(0, lastAtOrBefore(stopTimes, t)); }

// The address of a stop: its tick, and its place among the stops of its
// tick unless it is the last of them.
function addressOf(s) {
  const t = stopTimes[s], last = stopOfTick(t);
  return '#tick=' + t + (s === last ? '' : '&event=' + (s - lastAtOrBefore(stopTimes, t - 1)));
}
function stopOfAddress() {
  const m = /^#tick=(\d+)(?:&event=(\d+))?$/.exec(location.hash);
  if (!m) return 0;
  const t = Math.min(total, Number(m[1]));
  if (m[2] === undefined) return stopOfTick(t);
  const firstOfTick = lastAtOrBefore(stopTimes, t - 1) + 1;
  return Math.min(stopOfTick(t), firstOfTick + Math.max(1, Number(m[2])) - 1);
}

// Moves the cursor to stop s (kept within the run) and shows it everywhere.
function moveTo(s, quiet) {
  cursor = Math.max(0, Math.min(stops.length - 1, Number.isFinite(s) ? Math.round(s) : 0));
  const t = stopTimes[cursor];
  showState();
  slider.value = String(t);
  const who = state.running >= 0 ? name(state.running) + ' running' : 'no process running';
  slider.setAttribute('aria-valuetext', 'tick ' + t + ' of ' + total + ', ' + who);
  $('tick').textContent = String(t);
  if (location.hash !== addressOf(cursor)) history.replaceState(null, '', addressOf(cursor));
  fitTimeline();
  const px = tickPx(), at = size.left + t * px - box.scrollLeft;
  if ($('full-scale').checked && (at < size.left || at > box.clientWidth - 12)) {
    box.scrollLeft = Math.max(0, t * px - (box.clientWidth - size.left) / 2);
  }
  const runner = byPid.get(state.running);
  if (runner) {
    const y = size.top + runner.lane * size.lane - box.scrollTop, bottom = box.clientHeight - size.axis;
    if (y < size.top || y + size.lane > bottom) box.scrollTop = Math.max(0, runner.lane * size.lane - (bottom - size.top) / 2);
  }
  draw();
  if (!quiet) $('live').textContent = said(stops[cursor]) + '.';
}

// Moves: by tick, by event, by switch, and by a tenth of the run.
const moves = {
  previousTick: () => stopOfTick(stopTimes[cursor] - 1),
  nextTick: () => stopOfTick(Math.min(total, stopTimes[cursor] + 1)),
  previousEvent: () => cursor - 1,
  nextEvent: () => cursor + 1,
  previousSwitch: () => { const i = lastAtOrBefore(choiceStops, cursor - 1); return i >= 0 ? choiceStops[i] : 0; },
  nextSwitch: () => { const i = lastAtOrBefore(choiceStops, cursor) + 1; return i < choiceStops.length ? choiceStops[i] : cursor; },
  pageBack: () => stopOfTick(stopTimes[cursor] - Math.max(1, Math.round(total / 10))),
  pageOn: () => stopOfTick(Math.min(total, stopTimes[cursor] + Math.max(1, Math.round(total / 10)))),
  first: () => 0,
  last: () => stops.length - 1,
};
const KEYS = {
  ArrowLeft: 'previousTick', ArrowRight: 'nextTick', 'Shift+ArrowLeft': 'previousSwitch', 'Shift+ArrowRight': 'nextSwitch',
  ',': 'previousEvent', '.': 'nextEvent', PageUp: 'pageBack', PageDown: 'pageOn', Home: 'first', End: 'last',
};

// Play: a move by the chosen step at the chosen speed, until the end or a pause.
let playing = null;
function play(on) {
  clearInterval(playing);
  playing = null;
  if (on && cursor < stops.length - 1) {
    playing = setInterval(() => {
      const move = $('play-by').value;
      moveTo(moves[move]());
      if (cursor >= stops.length - 1) play(false);
    }, 1000 / Number($('speed').value));
  }
  $('play').textContent = playing ? 'Pause' : 'Play';
  $('play').setAttribute('aria-pressed', playing ? 'true' : 'false');
}

// The summary, its columns taken by the names of its header; a row (by
// click or Enter) marks its process's lane and moves to its first run.
function showSummary() {
  const header = run.summary.header;
  const pidColumn = header.indexOf('pid');
  const head = document.createElement('tr');
  for (const h of header) { const th = document.createElement('th'); th.textContent = h; th.scope = 'col'; head.append(th); }
  $('summary').tHead.replaceChildren(head);
  fillRows($('summary').tBodies[0], run.summary.rows);
  [...$('summary').tBodies[0].rows].forEach((tr, k) => {
    const pid = Number(run.summary.rows[k][pidColumn]);
    tr.dataset.pid = String(pid);
    tr.tabIndex = 0;
    tr.setAttribute('aria-label', name(pid) + ': ' + run.summary.rows[k].join(' '));
    const pick = () => {
      selectedPid = selectedPid === pid ? -1 : pid;
      for (const other of $('summary').tBodies[0].rows) {
        other.classList.toggle('selected', Number(other.dataset.pid) === selectedPid);
        other.setAttribute('aria-selected', Number(other.dataset.pid) === selectedPid ? 'true' : 'false');
      }
      const firstRun = slices.find(x => x.pid === pid);
      if (selectedPid === pid && firstRun) moveTo(firstRun.stop); else draw();
    };
    tr.addEventListener('click', pick);
    tr.addEventListener('keydown', e => { if (e.key === 'Enter' || e.key === ' ') { pick(); e.preventDefault(); } });
  });
  $('average').textContent = run.summary.average;
}

// The colour key: one swatch a program, and what the lanes' other marks mean.
function showKey() {
  const programs = [...new Set(processes.map(p => p.program))];
  $('key').replaceChildren(...programs.map(program => {
    const li = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = colourOf(program);
    li.append(swatch, document.createTextNode(program + ' running'));
    return li;
  }));
}

function start() {
  const ended = run.stopped ? 'stopped by ' + run.stopped : 'ended by itself';
  $('about').textContent = processes.length + ' processes, ' + slices.length + ' slices, ' + total + ' ticks; the run ' +
    ended + '.' + (run.lab ? ' Lab settings: ' + run.lab + '.' : '') + ' Rules: ' + rules.tick + '; ' + rules.sleep + '.';
  $('total').textContent = String(total);
  slider.max = String(total);
  slider.addEventListener('input', () => moveTo(stopOfTick(Number(slider.value))));
  for (const [id, move] of [['prev-tick', 'previousTick'], ['next-tick', 'nextTick'], ['prev-switch', 'previousSwitch'],
    ['next-switch', 'nextSwitch'], ['prev-event', 'previousEvent'], ['next-event', 'nextEvent']]) {
    $(id).addEventListener('click', () => moveTo(moves[move]()));
  }
  $('play').addEventListener('click', () => play(!playing));
  $('speed').addEventListener('change', () => { if (playing) play(true); });
  $('full-scale').addEventListener('change', () => moveTo(cursor, true));
  $('large').addEventListener('change', () => {
    size = $('large').checked ? SIZES.large : SIZES.usual;
    document.body.classList.toggle('large', $('large').checked);
    moveTo(cursor, true);
  });
  $('earlier-lines').addEventListener('click', () => { linesShown += 20; showLines(stopEnd(cursor), stopTimes[cursor]); });
  for (const id of ['lines', 'commands']) {
    const jump = e => {
      const row = e.target.closest('[data-tick]');
      if (row && (e.type === 'click' || e.key === 'Enter')) moveTo(stopOfTick(Number(row.dataset.tick)));
    };
    $(id).addEventListener('click', jump);
    $(id).addEventListener('keydown', jump);
  }
  box.addEventListener('scroll', draw);
  window.addEventListener('resize', () => moveTo(cursor, true));
  window.addEventListener('hashchange', () => { if (location.hash !== addressOf(cursor)) moveTo(stopOfAddress()); });
  canvas.addEventListener('click', e => {
    const r = canvas.getBoundingClientRect();
    const offset = e.clientX - r.left;
    if (offset >= size.left) {
      moveTo(stopOfTick(Math.round(box.scrollLeft / tickPx() + (offset - size.left) / tickPx())));
      return;
    }
    const p = processes[Math.floor((e.clientY - r.top - size.top + box.scrollTop) / size.lane)];
    const firstRun = p && slices.find(x => x.pid === p.pid);
    if (firstRun) { selectedPid = p.pid; moveTo(firstRun.stop); }
  });
  // The keys work wherever the focus is, but in a list to choose from.
  document.addEventListener('keydown', e => {
    if (e.target.tagName === 'SELECT' || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === ' ' && e.target === document.body) { play(!playing); e.preventDefault(); return; }
    const move = KEYS[(e.shiftKey && e.key.startsWith('Arrow') ? 'Shift+' : '') + e.key];
    if (!move) return;
    moveTo(moves[move]());
    e.preventDefault();
  }, true);
  showKey();
  moveTo(stopOfAddress(), true);
  performance.mark('page-ready');  // for the benchmark: the page is shown
  setTimeout(showSummary, 0);      // a long run's table after the first frame
  setTimeout(checkpointsInIdleTime, 0);
}

start();
}

showRun(JSON.parse(document.getElementById('run').textContent));
