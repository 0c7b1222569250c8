// The lab's page (vuriz-lab.html) measured in headless Chromium: its size,
// the time it takes to open and show its first run, and the time from a
// click on Run to the run drawn (the frame's next animation frame after it
// has loaded), for the default workload as designed and under --sleep
// (12,000 ticks), with the module's run, the page's making and the
// frame's showing apart. Medians of 15 runs each, after one to warm up.
// Targets: under 1.5 MB; 100 ms for the default run, 300 ms under --sleep.
// Usage: node bench/lab_page_cost.js build/vuriz-lab.html   (playwright-core from node/)
'use strict';

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require(path.join(__dirname, '..', 'node', 'playwright.js'));

const median = xs => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const RUNS = 15;

// Clicks Run and resolves to the times of the run, once its frame has drawn.
function timeOneRun(page) {
  return page.evaluate(async () => {
    window.labTimes = null;
    const start = performance.now();
    document.getElementById('run').click();
    while (!window.labTimes) await new Promise(r => setTimeout(r, 1));
    const frame = document.getElementById('view').contentWindow;
    await new Promise(r => frame.requestAnimationFrame(() => r()));
    return { ...window.labTimes, drawn: performance.now() - start };
  });
}

async function main() {
  const file = path.resolve(process.argv[2] || 'build/vuriz-lab.html');
  console.log(`${path.basename(file)}: ${(fs.statSync(file).size / 1e6).toFixed(3)} MB (target 1.5 MB)`);
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const browser = await chromium.launch({
    executablePath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const opens = [];
  for (let i = 0; i < 5; i++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const start = Date.now();
    await page.goto('file://' + file);
    await page.waitForFunction(() => window.labReady === true);
    opens.push(Date.now() - start);
    await page.close();
  }
  console.log(`opened, module compiled and the default run shown: ${median(opens)} ms (median of 5)`);
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto('file://' + file);
  await page.waitForFunction(() => window.labReady === true);
  for (const [name, sleep, target] of [['default run', false, 100], ['--sleep run', true, 300]]) {
    await page.setChecked('#setting-sleep', sleep);
    await timeOneRun(page);  // warms up the module's compiled code
    const times = [];
    for (let i = 0; i < RUNS; i++) times.push(await timeOneRun(page));
    const m = key => median(times.map(t => t[key])).toFixed(1);
    const ticks = await page.evaluate(() => document.getElementById('view').contentDocument.getElementById('total').textContent);
    console.log(`${name} (${ticks} ticks): drawn ${m('drawn')} ms after Run (target ${target} ms): ` +
      `the module's run ${m('run')} ms, its page ${m('page')} ms, the frame ${m('shown')} ms`);
  }
  await browser.close();
}

main().catch(e => { console.log(String(e && e.stack || e)); process.exit(1); });
