// Opens each page given in headless Chromium and measures, as the page
// itself sees it: the time from the start of its navigation to the end of
// its first drawing (the mark 'page-ready'), and the time of a move of the
// cursor by a switch (Shift+Right): the key's handler, which draws and
// fills the panels, and from the key to the next frame.
// Medians of 9 openings and of 40 moves from the middle of the run.
// Usage: node bench/page_open.js PAGE...   (playwright-core from node/)
'use strict';

const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require(path.join(__dirname, '..', 'node', 'playwright.js'));

const median = xs => [...xs].sort((a, b) => a - b)[xs.length >> 1];

async function main() {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const browser = await chromium.launch({
    executablePath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  for (const file of process.argv.slice(2)) {
    const opens = [];
    let moves = [];
    for (let i = 0; i < 9; i++) {
      const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
      await page.goto('file://' + path.resolve(file));
      opens.push(await page.evaluate(() => performance.getEntriesByName('page-ready')[0].startTime));
      if (i === 0) {
        moves = await page.evaluate(async () => {
          const total = Number(document.getElementById('slider').max);
          location.hash = '#tick=' + Math.floor(total / 2);
          await new Promise(r => setTimeout(r, 50));
          const times = [];
          for (let k = 0; k < 40; k++) {
            await new Promise(r => requestAnimationFrame(() => r()));
            const start = performance.now();
            document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', shiftKey: true }));
            const handled = performance.now();
            await new Promise(r => requestAnimationFrame(() => r()));
            times.push([handled - start, performance.now() - start]);
          }
          return times;
        });
      }
      await page.close();
    }
    const handled = moves.map(m => m[0]), framed = moves.map(m => m[1]);
    console.log(`${path.basename(file)}: opens in ${median(opens).toFixed(1)} ms; moves by a switch in ` +
      `${median(handled).toFixed(1)} ms (its handler; slowest ${Math.max(...handled).toFixed(1)} ms), ` +
      `${median(framed).toFixed(1)} ms to the next frame`);
  }
  await browser.close();
}

main().catch(e => { console.error(e); process.exit(1); });
