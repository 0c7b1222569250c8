// The lab: a workload editor, the lab settings, Run and the quiz, over the
// VURIZ module (runWasi, in wasi.js). A run is two calls of the module:
// the system's traced run, then the page of --html made from its stream,
// which is shown in a frame as it is. The address holds the workload, the
// settings (a typed rule as its text, encoded) and the cursor, as in
//   #at=100:test1,150:test2&sleep&slice=5&weight=waited%20%2B%20counter&tick=140
// and the command file at start-up, if any (cmd=COMMAND%20test2). The
// cursor is the page's own address: its tick, and event=K when it stands
// on the K-th event of that tick but not on the last.
// Text is set with textContent only, so that no byte of a run is markup.
'use strict';

const $ = id => document.getElementById(id);
// A run is bounded by its work, so that a page never hangs on a run
// without end nor runs out of memory: it is stopped at the first of its
// ticks, its step points, its output and its time that reaches its limit.
const TICK_LIMIT = 200000;
const STEP_LIMIT = 4000000;          // 200,000 ticks of 4 steps pass 800,000 and more, far below
const OUTPUT_LIMIT = 64 * 1024 * 1024;  // bytes: a run to TICK_LIMIT as designed prints about 20 MB
const TIME_LIMIT_MS = 10000;
const STOPPED_BY = {
  3: 'the lab, as only waiting processes were left and no command was to come',
  4: 'the lab, at its limit of ' + TICK_LIMIT + ' ticks',
  5: 'the lab, at its limit of ' + STEP_LIMIT + ' steps',
  6: 'the lab, at its limit of ' + TIME_LIMIT_MS / 1000 + ' seconds',
  7: 'the lab, at its limit of ' + OUTPUT_LIMIT + ' bytes of output',
};
const decoder = new TextDecoder();

let wasmModule = null;  // compiled once; each call of it is an instance of its own
let settingRows = [];   // the module's lab settings: name, help, and switch, choices and designed, expression and designed, or least, most, designed
let shownKey = null;    // the address of the run shown, without its cursor
let shownOutput = null; // what that run printed, shown on request
let quiz = null;        // the problem made: its arguments and its run's stream

// ---------------------------------------------------------------- the address

// The lab's state in an address: commands (tick and word, as typed), the
// command file at start-up ('' for none), settings by name (true for a
// switch, else the text of its number) and the cursor's tick and event
// within it, each null when not given; and faults, what is wrong with
// the address, each naming the part at fault (none: the address is sound).
function parseAddress(hash) {
  const state = { commands: [], cmd: '', settings: {}, tick: null, event: null, faults: [] };
  // A part of the address decoded; a fault, and the text as it stands,
  // where it is no percent-encoded UTF-8 or holds a control character.
  const decoded = (text, where) => {
    let plain;
    try {
      plain = decodeURIComponent(text);
    } catch (e) {
      state.faults.push(where + ': ' + JSON.stringify(text) + ' is not percent-encoded UTF-8');
      return text;
    }
    if (/[\u0000-\u001f\u007f]/.test(plain)) {
      state.faults.push(where + ': ' + JSON.stringify(plain) + ' holds a control character');
    }
    return plain;
  };
  for (const part of hash.replace(/^#/, '').split('&')) {
    if (!part) continue;
    const eq = part.indexOf('=');
    const faults = state.faults.length;
    const key = decoded(eq < 0 ? part : part.slice(0, eq), 'the name ' + JSON.stringify(part));
    const value = eq < 0 ? null : part.slice(eq + 1);
    if (state.faults.length > faults) {
      continue;  // said once: a name that is no text names nothing
    } else if (key === 'at') {
      for (const command of (value || '').split(',').filter(Boolean)) {
        const colon = command.indexOf(':');
        if (colon < 0) {
          state.faults.push('the command ' + JSON.stringify(decoded(command, 'the command')) +
            ' of at= is not TICK:PROGRAM, such as 100:test1');
          continue;
        }
        const where = 'the command ' + JSON.stringify(command) + ' of at=';
        state.commands.push({ tick: decoded(command.slice(0, colon), where),
          program: decoded(command.slice(colon + 1), where) });
      }
    } else if (key === 'cmd') {
      state.cmd = decoded(value || '', 'cmd=');
    } else if (key === 'tick' || key === 'event') {
      if (value === null || !/^\d{1,9}$/.test(value)) {
        state.faults.push(key + '= wants a count, not ' + JSON.stringify(value === null ? '' : value));
      } else {
        state[key] = Number(value);
      }
    } else if (!/^[a-z][a-z-]*$/.test(key)) {
      state.faults.push(JSON.stringify(key) + ' is no name of a lab setting');
    } else {
      state.settings[key] = value === null ? true : decoded(value, key + '=');
    }
  }
  return state;
}

// The address of a state, with its cursor when withTick and it has one.
function addressOf(state, withTick) {
  const parts = ['at=' + state.commands.map(c =>
    encodeURIComponent(c.tick) + ':' + encodeURIComponent(c.program)).join(',')];
  if (state.cmd !== '') parts.push('cmd=' + encodeURIComponent(state.cmd));
  for (const [name, value] of Object.entries(state.settings)) {
    parts.push(encodeURIComponent(name) + (value === true ? '' : '=' + encodeURIComponent(value)));
  }
  if (withTick && state.tick !== null) parts.push(cursorAddress(state).slice(1));
  return '#' + parts.join('&');
}

// The address of the page of --html for the cursor of state: the page's
// own form, #tick=N, and &event=K for an event of the tick but its last.
function cursorAddress(state) {
  return '#tick=' + state.tick + (state.event !== null ? '&event=' + state.event : '');
}

// The cursor of a page's address, as cursorAddress writes it, or null.
function cursorOf(hash) {
  const m = /^#tick=(\d+)(?:&event=(\d+))?$/.exec(hash);
  return m ? { tick: Number(m[1]), event: m[2] === undefined ? null : Number(m[2]) } : null;
}

// The module's arguments for the settings of a state, as vuriz-trace takes
// them; a value is joined to its name, so that no value is read as an option.
function settingArguments(settings) {
  return Object.entries(settings).map(([name, value]) => value === true ? '--' + name : '--' + name + '=' + value);
}

// ------------------------------------------------------------------ controls

function addCommandRow(tick, program) {
  const row = document.createElement('tr');
  const cell = input => { const td = document.createElement('td'); td.append(input); row.append(td); return input; };
  const tickInput = cell(document.createElement('input'));
  tickInput.className = 'tick';
  tickInput.type = 'number';
  tickInput.min = '0';
  tickInput.value = tick;
  tickInput.setAttribute('aria-label', 'tick');
  const programInput = cell(document.createElement('input'));
  programInput.className = 'program';
  programInput.setAttribute('list', 'programs');
  programInput.value = program;
  programInput.setAttribute('aria-label', 'program');
  const remove = cell(document.createElement('button'));
  remove.type = 'button';
  remove.className = 'remove';
  remove.textContent = 'remove';
  remove.addEventListener('click', () => row.remove());
  $('workload').tBodies[0].append(row);
}

// The controls for the module's settings: a box for a switch, a list of
// its words for a choice (the first as designed), a line of text for an
// expression (the design's as its placeholder), a number for the others.
function makeSettingControls() {
  $('settings').replaceChildren(...settingRows.map(row => {
    const label = document.createElement('label');
    const input = document.createElement(row.choices ? 'select' : 'input');
    input.id = 'setting-' + row.name;
    input.dataset.setting = row.name;
    if (row.choices) {
      input.append(...['', ...row.choices.filter(w => w !== row.designed)].map(word => {
        const option = document.createElement('option');
        option.value = word;
        option.textContent = word === '' ? row.designed : word;
        return option;
      }));
    } else if (row.switch) {
      input.type = 'checkbox';
    } else if (row.expression) {
      input.type = 'text';
      input.className = 'expression';
      input.spellcheck = false;
      input.placeholder = row.designed;
    } else {
      input.type = 'number';
      input.min = String(row.least);
      input.max = String(row.most);
      input.placeholder = String(row.designed);
    }
    const name = document.createElement('code');
    name.textContent = '--' + row.name;
    label.append(input, ' ', name, ' ' + row.help);
    return label;
  }));
}

// The state the controls hold; its cursor null.
function readControls() {
  const commands = [...$('workload').tBodies[0].rows].map(row => ({
    tick: row.querySelector('.tick').value.trim(), program: row.querySelector('.program').value.trim() }))
    .filter(c => c.tick !== '' || c.program !== '');
  const settings = {};
  for (const input of $('settings').querySelectorAll('[data-setting]')) {
    if (input.type === 'checkbox' ? input.checked : input.value.trim() !== '') {
      settings[input.dataset.setting] = input.type === 'checkbox' ? true : input.value.trim();
    }
  }
  return { commands, cmd: $('cmd').value.trim(), settings, tick: null, event: null, faults: [] };
}

// Puts state into the controls. A setting the module does not know stays
// in the state, so that the module says so when the run is asked for.
function fillControls(state) {
  $('workload').tBodies[0].replaceChildren();
  for (const c of state.commands) addCommandRow(c.tick, c.program);
  $('cmd').value = state.cmd;
  for (const input of $('settings').querySelectorAll('[data-setting]')) {
    const value = state.settings[input.dataset.setting];
    if (input.type === 'checkbox') input.checked = value === true;
    else input.value = value === undefined || value === true ? '' : value;
    if (input.selectedIndex < 0) input.selectedIndex = 0;  // a choice's designed word, or one it has not
  }
}

// ---------------------------------------------------------------- the worker

// Each call of the module runs in a worker of the page's own (this very
// script, which knows it is one), so that the page stays usable while a
// run goes on, shows how far it has come, and can stop it.
const STOPPED_FROM_THE_PAGE = -2;  // the status of a call stopped by Stop
const FAILED = -1;                 // the status of a call whose module failed
const PROGRESS_EVERY_MS = 250;

let worker = null;   // made when first needed, and again after a stop
let pending = null;  // the call in flight: its resolve

// Ends the call in flight, if any, as stopped from the page.
function stopCall() {
  if (!pending) return;
  worker.terminate();
  worker = null;
  const { resolve } = pending;
  pending = null;
  $('stop').disabled = true;
  resolve({ status: STOPPED_FROM_THE_PAGE, out: new Uint8Array(0),
    err: 'vuriz-lab: the run was stopped from the page before its end\n' });
}

// Calls the module as runWasi does, in the worker; one call at a time (a
// call in flight is stopped first). onProgress is told the bytes of
// standard output so far, a few times a second.
function callModule(args, input = new Uint8Array(0), files = {}, outputLimit = Infinity, onProgress = () => {}) {
  stopCall();
  if (!worker) {
    const source = new Blob([$('lab-script').textContent], { type: 'text/javascript' });
    worker = new Worker(URL.createObjectURL(source));
    worker.onmessage = e => {
      if (!pending) return;
      if (e.data.progress !== undefined) {
        pending.onProgress(e.data.progress);
        return;
      }
      const { resolve } = pending;
      pending = null;
      $('stop').disabled = true;
      resolve(e.data);
    };
    worker.onerror = e => {
      e.preventDefault();
      const call = pending;
      stopCall();
      if (call) call.resolve({ status: FAILED, out: new Uint8Array(0), err: 'vuriz-lab: ' + e.message + '\n' });
    };
  }
  return new Promise(resolve => {
    pending = { resolve, onProgress };
    $('stop').disabled = false;
    worker.postMessage({ module: wasmModule, args, input, files, outputLimit });
  });
}

// In the worker: each message is one call of the module, answered with
// its result; its progress posted as it goes.
function serveCalls() {
  self.onmessage = async e => {
    const { module, args, input, files, outputLimit } = e.data;
    let said = 0;
    const progress = bytes => {
      if (performance.now() - said < PROGRESS_EVERY_MS) return;
      said = performance.now();
      self.postMessage({ progress: bytes });
    };
    let result;
    try {
      result = await runWasi(module, args, input, files, outputLimit, progress);
    } catch (err) {
      result = { status: FAILED, out: new Uint8Array(0), err: 'vuriz-lab: ' + String(err && err.message || err) + '\n' };
    }
    self.postMessage(result, [result.out.buffer]);
  };
}

// ------------------------------------------------------------------- the run

function say(text) { $('status').textContent = text; }

function showMessages(text) {
  $('messages').textContent = text;
  $('messages').hidden = text === '';
}

// The module's arguments that bound a run: its ticks, steps and time.
function workBounds() {
  return ['--stop-at', String(TICK_LIMIT), '--stop-after-steps', String(STEP_LIMIT),
    '--stop-after-ms', String(TIME_LIMIT_MS)];
}

// Says that no run is shown, with the message why: the frame goes with
// the run it showed (a page left running in a hidden frame would be drawn
// at no size).
function showNoRun(message) {
  showMessages(message);
  say('not run: see the message below');
  const empty = document.createElement('iframe');
  empty.id = 'view';
  empty.title = $('view').title;
  empty.hidden = true;
  $('view').replaceWith(empty);
  shownKey = null;
  shownOutput = null;
  $('output').textContent = '';
}

// Runs the workload and settings of state and shows the run in a new frame,
// its cursor at state's. Resolves once the frame shows it. An address at
// fault is said, and nothing runs.
async function showRun(state) {
  if (state.faults.length > 0) {
    showNoRun(state.faults.map(f => 'vuriz-lab: the address: ' + f + '\n').join(''));
    return;
  }
  const started = performance.now();
  const key = addressOf(state, false);
  say('running…');
  const args = [...state.commands.flatMap(c => ['--at', c.tick + ':' + c.program]),
    ...settingArguments(state.settings), '--counters', ...workBounds()];
  // The command file as `printf '...\n' > CMD` writes it; none when empty.
  const files = state.cmd === '' ? {} : { CMD: new TextEncoder().encode(state.cmd + '\n') };
  const progress = bytes => say('running… ' + (bytes / 1048576).toFixed(1) + ' MiB of output so far, ' +
    Math.round((performance.now() - started) / 1000) + ' s (Stop ends it)');
  const run = await callModule(args, new Uint8Array(0), files, OUTPUT_LIMIT, progress);
  if (run.status === 2 || run.status < 0) {  // refused (a wrong tick, program word or setting), stopped or failed
    showNoRun(run.err);
    return;
  }
  showMessages(run.err);
  const ran = performance.now();
  const stopped = STOPPED_BY[run.status];
  const page = await callModule(stopped ? ['--page', '--stopped', stopped] : ['--page'], run.out);
  if (page.status !== 0) {
    showNoRun(page.err);
    return;
  }
  const made = performance.now();
  shownKey = key;
  shownOutput = run.out;
  $('output').textContent = $('output-box').open ? decoder.decode(run.out) : '';
  await showPage(decoder.decode(page.out), state);
  const shown = performance.now();
  window.labTimes = { run: ran - started, page: made - ran, shown: shown - made, total: shown - started };
  say((stopped ? 'the run was stopped by ' + stopped : 'the run ended by itself, with status ' + run.status) +
    '; run and drawn in ' + Math.round(shown - started) + ' ms');
}

// Shows the page of --html in a new frame (a new one, so that no frame
// navigation enters the browser's history) and moves its cursor to that of state.
function showPage(html, state) {
  return new Promise(resolve => {
    const old = $('view');
    const frame = document.createElement('iframe');
    frame.id = 'view';
    frame.title = old.title;
    frame.addEventListener('load', () => {
      followFrame(frame, state);
      resolve();
    }, { once: true });
    // The page moves its own address (#tick=N); in a frame of the lab that
    // address must be the frame's own, not the lab's.
    frame.srcdoc = html.replace('<head>', '<head><base href="about:srcdoc">');
    old.replaceWith(frame);
  });
}

// Moves the cursor of the page in frame to that of state, as a link to
// it would: the page follows its own address when told of a new one. The
// frame's address is replaced, not pushed, so that the browser's history
// gets no entry of the frame's. A state without a cursor leaves it.
function moveFrame(frame, state) {
  if (state.tick === null || !cursorOf(cursorAddress(state))) return;
  frame.contentWindow.history.replaceState(null, '', cursorAddress(state));
  frame.contentWindow.dispatchEvent(new HashChangeEvent('hashchange'));
}

// Moves the frame's cursor to that of state, if given, and from then on
// keeps the cursor that the page's address names in the lab's address,
// replacing it, as the page itself does. The page writes its address at
// each move, as it writes the tick shown (#tick).
function followFrame(frame, state) {
  const doc = frame.contentDocument;
  const resize = () => { frame.style.height = doc.documentElement.scrollHeight + 20 + 'px'; };
  new ResizeObserver(resize).observe(doc.body);
  moveFrame(frame, state);
  const keepTick = () => {
    const cursor = cursorOf(frame.contentWindow.location.hash);
    if (!cursor) return;
    const shown = Object.assign(parseAddress(location.hash), cursor);
    if (addressOf(shown, false) === shownKey) history.replaceState(null, '', addressOf(shown, true));
  };
  keepTick();
  new MutationObserver(keepTick).observe(doc.getElementById('tick'), { childList: true, characterData: true, subtree: true });
}

// Shows the run the address names: runs it when it is not the run shown,
// else only moves the cursor.
async function followAddress() {
  const state = parseAddress(location.hash);
  fillControls(state);
  if (state.faults.length > 0 || addressOf(state, false) !== shownKey) {
    await showRun(state);
  } else {
    moveFrame($('view'), state);
  }
}

// Run: the controls' run, as a new entry of the browser's history.
async function runControls() {
  const state = readControls();
  if (addressOf(state, false) !== addressOf(parseAddress(location.hash), false)) {
    history.pushState(null, '', addressOf(state, false));
  }
  await showRun(state);
}

// ------------------------------------------------------------------ the quiz

// The quiz line of the controls: its seed, commands, level, questions and
// kinds, and the lab settings chosen, as vuriz-trace's command line gives them.
function quizLine() {
  const kinds = $('quiz-kinds').value.trim();
  return ['vuriz-trace', '--quiz', $('quiz-seed').value.trim(), '--jobs', $('quiz-jobs').value.trim(),
    '--level', $('quiz-level').value, '--questions', $('quiz-questions').value.trim(),
    ...(kinds !== '' ? ['--kinds', kinds] : []), ...settingArguments(readControls().settings)].join(' ');
}

// Makes the problem of a quiz line: the workload, its run, and the
// questions about that run, as vuriz-trace reads the line and makes them.
async function makeProblem(line = quizLine()) {
  const args = ['--quiz-line', line];
  $('quiz-marks').textContent = '';
  quiz = null;
  const words = await callModule([...args, '--run-words']);
  if (words.status !== 0) {
    $('quiz-problem').textContent = words.err;
    return;
  }
  const run = await callModule([...decoder.decode(words.out).split('\n').filter(Boolean), ...workBounds()],
    new Uint8Array(0), {}, OUTPUT_LIMIT);
  if (run.status !== 0) {
    $('quiz-problem').textContent = "the quiz's run of its workload failed\n" + run.err;
    return;
  }
  const problem = await callModule(args, run.out);
  $('quiz-problem').textContent = decoder.decode(problem.out) + problem.err;
  quiz = { args, run: run.out };
}

// Marks the answers typed, as vuriz-trace --check does; or shows the answers.
async function markAnswers(show) {
  if (!quiz) await makeProblem();
  if (!quiz) return;
  const extra = show ? ['--answers'] : ['--check-text', $('quiz-answers').value];
  const marked = await callModule([...quiz.args, ...extra], quiz.run);
  $('quiz-marks').textContent = decoder.decode(marked.out) + marked.err;
}

// ------------------------------------------------------------------ start-up

async function start() {
  const text = atob($('module').textContent.trim());
  const bytes = Uint8Array.from(text, c => c.charCodeAt(0));
  wasmModule = await WebAssembly.compile(bytes);
  settingRows = JSON.parse(decoder.decode((await runWasi(wasmModule, ['--settings'])).out));
  const programs = JSON.parse(decoder.decode((await runWasi(wasmModule, ['--programs'])).out));
  $('programs').replaceChildren(...programs.map(name => Object.assign(document.createElement('option'), { value: name })));
  makeSettingControls();
  $('add-command').addEventListener('click', () => addCommandRow('', ''));
  $('run').addEventListener('click', runControls);
  $('stop').addEventListener('click', stopCall);
  $('quiz-make').addEventListener('click', () => makeProblem());
  $('quiz-open').addEventListener('click', () => makeProblem($('quiz-line').value.trim()));
  $('quiz-mark').addEventListener('click', () => markAnswers(false));
  $('quiz-show').addEventListener('click', () => markAnswers(true));
  $('output-box').addEventListener('toggle', () => {
    if ($('output-box').open && shownOutput) $('output').textContent = decoder.decode(shownOutput);
  });
  // A new address (back, forward, or one typed or followed): popstate and
  // hashchange may both come for it; each is followed after the one before.
  // A failure of one is said and leaves the page as usable as before.
  let following = Promise.resolve();
  const follow = () => {
    stopCall();  // a run still going is for an address left
    following = following.then(followSafely);
  };
  window.addEventListener('popstate', follow);
  window.addEventListener('hashchange', follow);
  for (const id of ['run', 'quiz-make', 'quiz-open', 'quiz-mark', 'quiz-show']) $(id).disabled = false;
  await followSafely();
  window.labReady = true;  // for the tests: the first run is shown
}

// Follows the address; whatever goes wrong is said, and nothing is thrown.
async function followSafely() {
  try {
    await followAddress();
  } catch (e) {
    showNoRun('vuriz-lab: the lab could not show this address: ' + String(e && e.message || e) + '\n');
  }
}

if (typeof document === 'undefined') {
  serveCalls();  // this script, in the page's worker
} else {
  start().catch(e => {
    say('the lab cannot start: ' + String(e && e.message || e));
  });
}
