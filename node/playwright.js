// playwright-core as `npm ci` in this folder installed it, for the page's
// test (tests/browser/page_test.js) and its benchmark (bench/page_open.js):
// the one place both load it from. Throws when it is not installed.
module.exports = require('playwright-core');
