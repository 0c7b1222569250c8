// Runs the lab's WebAssembly module under Node.js's WASI, as a command:
//   node lab/run_wasm.mjs [--dir DIRECTORY] MODULE [ARGUMENT]...
// with standard input, output and error passed through and the module's
// exit status as its own. With --dir the module's working directory is
// DIRECTORY, where the shell polls "CMD"; without, it has none, and the
// system finds no "CMD".
import { readFileSync } from 'node:fs';
import { WASI } from 'node:wasi';

process.removeAllListeners('warning');  // WASI's "experimental" warning would land among the stderr lines compared
let words = process.argv.slice(2);
const preopens = {};
if (words[0] === '--dir') {
  preopens['.'] = words[1];
  words = words.slice(2);
}
const [module, ...args] = words;
const wasi = new WASI({ version: 'preview1', args: ['vuriz-lab', ...args], env: {}, preopens, returnOnExit: true });
const compiled = await WebAssembly.compile(readFileSync(module));
const instance = await WebAssembly.instantiate(compiled, wasi.getImportObject());
process.exitCode = wasi.start(instance);
