// Runs the lab's WebAssembly module under Node.js's WASI, as a command:
//   node lab/run_wasm.mjs [--dir DIRECTORY] [--output-limit BYTES] MODULE [ARGUMENT]...
// with standard input, output and error passed through and the module's
// exit status as its own. With --dir the module's working directory is
// DIRECTORY, where the shell polls "CMD"; without, it has none, and the
// system finds no "CMD". With --output-limit, as the lab's page bounds a
// run, a module whose standard output passes BYTES is stopped there, said
// on standard error, with status 7 (browser_host.h's output_limit_status).
import { readFileSync, writeSync } from 'node:fs';
import { WASI } from 'node:wasi';

process.removeAllListeners('warning');  // WASI's "experimental" warning would land among the stderr lines compared
let words = process.argv.slice(2);
const preopens = {};
let outputLimit = Infinity;
for (;;) {
  if (words[0] === '--dir') {
    preopens['.'] = words[1];
  } else if (words[0] === '--output-limit') {
    outputLimit = Number(words[1]);
  } else {
    break;
  }
  words = words.slice(2);
}
const OUTPUT_LIMIT_STATUS = 7;
class OutputLimit extends Error {}
const [module, ...args] = words;
const wasi = new WASI({ version: 'preview1', args: ['vuriz-lab', ...args], env: {}, preopens, returnOnExit: true });
const imports = wasi.getImportObject();
const calls = imports.wasi_snapshot_preview1;
const fdWrite = calls.fd_write;
let instance = null, outputBytes = 0;
// Counts the bytes of each write to standard output before it is made.
calls.fd_write = (fd, at, count, writtenAt) => {
  if (fd === 1) {
    const view = new DataView(instance.exports.memory.buffer);
    for (let k = 0; k < count; k++) outputBytes += view.getUint32(at + 8 * k + 4, true);
    if (outputBytes > outputLimit) throw new OutputLimit();
  }
  return fdWrite(fd, at, count, writtenAt);
};
const compiled = await WebAssembly.compile(readFileSync(module));
instance = await WebAssembly.instantiate(compiled, imports);
try {
  process.exitCode = wasi.start(instance);
} catch (e) {
  if (!(e instanceof OutputLimit)) throw e;
  writeSync(2, 'vuriz-lab: the run is stopped at its limit of ' + outputLimit + ' bytes of output\n');
  process.exitCode = OUTPUT_LIMIT_STATUS;
}
