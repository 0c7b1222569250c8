// Opens each page given in headless Chromium, beside a blank page of the
// same size (its data a script element of as many bytes, its script a
// handler that writes the key's result), and measures as a user meets them:
// - ready to use: from the start of the navigation to the frame that shows
//   the answer to the first key the page handles (Right, a tick on, or End,
//   the end of the run, pressed again and again from the moment the
//   navigation commits, each press waiting until the page takes it): a key
//   is answered only once the page's script has run and nothing else holds
//   its thread, such as a long first layout;
// - a step: from a key (Right, a tick, and Shift+Right, a switch, from the
//   middle of the run) to the next frame, and its handler alone.
// Medians of 5 openings (each page and its blank one in turn) and of 60
// steps of each kind; the slowest step too.
// Usage: node bench/page_open.js PAGE...   (playwright-core from node/)
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require(path.join(__dirname, '..', 'node', 'playwright.js'));

const median = xs => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const OPENINGS = 5, STEPS = 60;

// Before any script of the page: each key is timed, and the first whose
// frame shows the tick changed is the page's first answer.
function watchFirstAnswer() {
  window.__answered = null;
  window.addEventListener('keydown', () => {
    requestAnimationFrame(() => setTimeout(() => {
      const tick = document.getElementById('tick');
      if (!window.__answered && tick && tick.textContent !== '0') window.__answered = performance.now();
    }, 0));
  }, true);
}

// A page of the same bytes as file with nothing to lay out: its data one
// script element, and a handler that shows the key's result.
function blankBeside(file, dir) {
  const size = fs.statSync(file).size;
  const head = '<!DOCTYPE html><html><head><meta charset="utf-8"><title>blank</title></head><body>' +
    '<p>tick <output id="tick">0</output></p><script type="application/json" id="run">"';
  const tail = '"</script><script>JSON.parse(document.getElementById("run").textContent);' +
    'document.addEventListener("keydown", () => { document.getElementById("tick").textContent = "1"; });' +
    '</script></body></html>';
  const blank = path.join(dir, 'blank-' + path.basename(file));
  fs.writeFileSync(blank, head + 'a'.repeat(Math.max(0, size - head.length - tail.length)) + tail);
  return blank;
}

// The time from the navigation's start to the frame of the first key answered.
async function readyToUse(browser, file, key) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.addInitScript(watchFirstAnswer);
  await page.goto('file://' + path.resolve(file), { waitUntil: 'commit' });
  let answered = null;
  for (let k = 0; k < 100000 && answered === null; k++) {
    await page.keyboard.press(key);
    answered = await page.evaluate(() => window.__answered).catch(() => null);
  }
  await page.close();
  return answered;
}

// Steps of the cursor by key from the middle of the run: [handler, to the next frame] each.
async function steps(browser, file, key, shift) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto('file://' + path.resolve(file));
  const times = await page.evaluate(async ({ key, shift, count }) => {
    const total = Number(document.getElementById('slider').max);
    location.hash = '#tick=' + Math.floor(total / 2);
    await new Promise(r => setTimeout(r, 300));
    const out = [];
    for (let k = 0; k < count; k++) {
      await new Promise(r => requestAnimationFrame(() => r()));
      const start = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey: shift }));
      const handled = performance.now();
      await new Promise(r => requestAnimationFrame(() => r()));
      out.push([handled - start, performance.now() - start]);
    }
    return out;
  }, { key, shift, count: STEPS });
  await page.close();
  return times;
}

async function main() {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const browser = await chromium.launch({
    executablePath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'page-open-'));
  try {
    for (const file of process.argv.slice(2)) {
      const blank = blankBeside(file, dir);
      const size = fs.statSync(file).size;
      console.log(`${path.basename(file)} (${(size / 1e6).toFixed(2)} MB):`);
      await readyToUse(browser, file, 'End');  // a first opening of the file, not counted: its bytes read once
      for (const key of ['ArrowRight', 'End']) {
        const ready = [], blankReady = [];
        for (let i = 0; i < OPENINGS; i++) {
          ready.push(await readyToUse(browser, file, key));
          blankReady.push(await readyToUse(browser, blank, key));
        }
        console.log(`  ready to use, a first ${key} answered: ${median(ready).toFixed(0)} ms after the navigation ` +
          `(slowest ${Math.max(...ready).toFixed(0)}), a blank page of its size ${median(blankReady).toFixed(0)} ms ` +
          `(median of ${OPENINGS} each, in turn)`);
      }
      for (const [what, key, shift] of [['a tick (Right)', 'ArrowRight', false], ['a switch (Shift+Right)', 'ArrowRight', true]]) {
        const t = await steps(browser, file, key, shift);
        const handled = t.map(m => m[0]), framed = t.map(m => m[1]);
        console.log(`  a step by ${what}: ${median(framed).toFixed(1)} ms to the next frame ` +
          `(slowest ${Math.max(...framed).toFixed(1)}), its handler ${median(handled).toFixed(1)} ms ` +
          `(slowest ${Math.max(...handled).toFixed(1)}); median of ${STEPS}`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    await browser.close();
  }
}

main().catch(e => { console.error(e); process.exit(1); });
