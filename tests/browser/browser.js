// What the browser tests share: the Chromium on PATH and playwright-core
// from node/, or the test skipped (status 77) saying which is missing; and
// a scratch folder of the test's own, removed however the test ends.
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const SKIPPED = 77;

// The path of program on PATH, or null where there is none.
function which(program) {
  try {
    return execFileSync('sh', ['-c', 'command -v ' + program], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

// playwright's chromium and the path of the Chromium it drives; without
// either, ends the test as skipped, saying that what ("the page") is not
// checked in a browser.
function browserOrSkip(what) {
  const chromiumPath = which('chromium');
  if (!chromiumPath) {
    console.log('chromium is not installed: ' + what + ' is not checked in a browser');
    process.exit(SKIPPED);
  }
  try {
    const { chromium } = require(path.join(__dirname, '..', '..', 'node', 'playwright.js'));
    return { chromium, chromiumPath };
  } catch {
    console.log('playwright-core is not installed (npm ci in node): ' + what + ' is not checked in a browser');
    process.exit(SKIPPED);
  }
}

// A new folder under the temporary directory, its name begun by prefix,
// removed when the test exits; SIGTERM ends the test as a failure.
function scratchFolder(prefix) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
  process.on('SIGTERM', () => process.exit(1));
  return work;
}

module.exports = { SKIPPED, which, browserOrSkip, scratchFolder };
