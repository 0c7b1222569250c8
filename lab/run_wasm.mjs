// Runs the lab's WebAssembly module under Node.js's WASI, as a command:
//   node lab/run_wasm.mjs MODULE [ARGUMENT]...
// with standard input, output and error passed through and the module's
// exit status as its own. No directory is given to the module, as in the
// page: the system finds no "CMD" and takes the commands given at ticks.
import { readFileSync } from 'node:fs';
import { WASI } from 'node:wasi';

process.removeAllListeners('warning');  // WASI's "experimental" warning would land among the stderr lines compared
const [module, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: ['vuriz-lab', ...args], env: {}, returnOnExit: true });
const compiled = await WebAssembly.compile(readFileSync(module));
const instance = await WebAssembly.instantiate(compiled, wasi.getImportObject());
process.exitCode = wasi.start(instance);
