// The few WASI calls the lab's module makes, served by the page: its
// arguments, a clock, standard input from bytes the page gives, standard
// output and error into the page's buffers, and the exit. There is no
// file system: no directory is opened to the module, so every call on a
// path fails as for a file that does not exist.
'use strict';

const WASI_ERRNO = { SUCCESS: 0, BADF: 8, NOENT: 44, NOSYS: 52, SPIPE: 70 };
const WASI_FILETYPE_REGULAR_FILE = 4;  // standard streams that are no terminal: fully buffered, as in a pipe

// How a call of the module ended: proc_exit throws this, with the status.
class WasiExit {
  constructor(status) { this.status = status; }
}

// Runs the compiled module once with args (its argv after the program's
// name) and input as its standard input (a Uint8Array). Resolves to its
// exit status, its standard output (a Uint8Array) and its standard error
// (text).
async function runWasi(module, args, input = new Uint8Array(0)) {
  const encoder = new TextEncoder();
  const argv = ['vuriz-lab', ...args].map(a => encoder.encode(a + '\0'));
  const out = [], err = [];
  let memory = null, read = 0;
  const view = () => new DataView(memory.buffer);
  const bytes = () => new Uint8Array(memory.buffer);
  // The iovec list of a read or write: [address, length] pairs.
  const iovecs = (at, count) => Array.from({ length: count }, (_, k) =>
    [view().getUint32(at + 8 * k, true), view().getUint32(at + 8 * k + 4, true)]);
  const calls = {
    args_sizes_get(countAt, sizeAt) {
      view().setUint32(countAt, argv.length, true);
      view().setUint32(sizeAt, argv.reduce((n, a) => n + a.length, 0), true);
      return WASI_ERRNO.SUCCESS;
    },
    args_get(pointersAt, bufferAt) {
      for (const a of argv) {
        view().setUint32(pointersAt, bufferAt, true);
        bytes().set(a, bufferAt);
        pointersAt += 4;
        bufferAt += a.length;
      }
      return WASI_ERRNO.SUCCESS;
    },
    environ_sizes_get(countAt, sizeAt) {  // no environment
      view().setUint32(countAt, 0, true);
      view().setUint32(sizeAt, 0, true);
      return WASI_ERRNO.SUCCESS;
    },
    environ_get: () => WASI_ERRNO.SUCCESS,
    clock_time_get(_id, _precision, timeAt) {
      view().setBigUint64(timeAt, BigInt(Math.round(performance.now() * 1e6)), true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_write(fd, at, count, writtenAt) {
      if (fd !== 1 && fd !== 2) return WASI_ERRNO.BADF;
      let written = 0;
      for (const [address, length] of iovecs(at, count)) {
        (fd === 1 ? out : err).push(bytes().slice(address, address + length));
        written += length;
      }
      view().setUint32(writtenAt, written, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_read(fd, at, count, readAt) {
      if (fd !== 0) return WASI_ERRNO.BADF;
      let total = 0;
      for (const [address, length] of iovecs(at, count)) {
        const n = Math.min(length, input.length - read);
        bytes().set(input.subarray(read, read + n), address);
        read += n;
        total += n;
      }
      view().setUint32(readAt, total, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_fdstat_get(fd, at) {
      if (fd > 2) return WASI_ERRNO.BADF;
      const v = view();
      v.setUint8(at, WASI_FILETYPE_REGULAR_FILE);
      v.setUint16(at + 2, 0, true);
      v.setBigUint64(at + 8, 0xffffffffn, true);   // rights: all that the module may ask of a stream
      v.setBigUint64(at + 16, 0xffffffffn, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_fdstat_set_flags: () => WASI_ERRNO.NOSYS,
    fd_filestat_get: () => WASI_ERRNO.NOSYS,
    fd_seek: () => WASI_ERRNO.SPIPE,
    fd_close: () => WASI_ERRNO.SUCCESS,
    fd_prestat_get: () => WASI_ERRNO.BADF,  // no directory is opened to the module
    fd_prestat_dir_name: () => WASI_ERRNO.BADF,
    path_filestat_get: () => WASI_ERRNO.NOENT,
    path_open: () => WASI_ERRNO.NOENT,
    path_unlink_file: () => WASI_ERRNO.NOENT,
    proc_exit(status) { throw new WasiExit(status); },
  };
  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: calls });
  memory = instance.exports.memory;
  let status = 0;
  try {
    instance.exports._start();
  } catch (e) {
    if (!(e instanceof WasiExit)) throw e;
    status = e.status;
  }
  return { status, out: joinBytes(out), err: new TextDecoder().decode(joinBytes(err)) };
}

// The chunks as one Uint8Array.
function joinBytes(chunks) {
  const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) { all.set(c, at); at += c.length; }
  return all;
}
