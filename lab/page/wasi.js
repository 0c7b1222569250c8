// The few WASI calls the lab's module makes, served by the page: its
// arguments, a clock, standard input from bytes the page gives, standard
// output and error into the page's buffers, the exit, and one directory
// (the module's working directory, descriptor 3) that holds the files the
// page gives, by name: the command file "CMD", which the shell's polls
// look at, read, and take by renaming it to a new name of their own,
// made first as an empty file (putting a newer one back by a link),
// before they delete it. Nothing else of a
// file system is there.
'use strict';

const WASI_ERRNO = { SUCCESS: 0, BADF: 8, EXIST: 20, NOENT: 44, NOSYS: 52, SPIPE: 70 };
const WASI_FILETYPE_DIRECTORY = 3;
const WASI_FILETYPE_REGULAR_FILE = 4;  // also the standard streams: no terminal, so fully buffered, as in a pipe
const WASI_DIRECTORY_FD = 3;
const WASI_O_CREAT_EXCL = 1 | 4;

// How a call of the module ended: proc_exit throws this, with the status.
class WasiExit {
  constructor(status) { this.status = status; }
}

// The status of a run stopped because its standard output passed the
// bound given (browser_host.h's output_limit_status).
const WASI_OUTPUT_LIMIT_STATUS = 7;

// Runs the compiled module once with args (its argv after the program's
// name), input as its standard input (a Uint8Array) and files (name to
// Uint8Array) in its working directory, which it may read and delete.
// With outputLimit, a module whose standard output passes that many bytes
// is stopped there, said on its standard error, with
// WASI_OUTPUT_LIMIT_STATUS; onOutput is told the bytes of standard output
// at each write. Resolves to its exit status, its standard output (a
// Uint8Array) and its standard error (text).
async function runWasi(module, args, input = new Uint8Array(0), files = {}, outputLimit = Infinity,
  onOutput = () => {}) {
  let outputBytes = 0;
  const encoder = new TextEncoder();
  const argv = ['vuriz-lab', ...args].map(a => encoder.encode(a + '\0'));
  const out = [], err = [];
  let memory = null, read = 0;
  // Files, as the directory holds them by name: contents, and an inode
  // number of its own each; a link or a rename gives the same file another
  // name. An open file is the file itself and how far it is read, so that
  // it stays the same file whatever its names become.
  const directory = new Map(Object.entries(files).map(([name, contents], k) => [name, { contents, inode: k + 1 }]));
  const withDirectory = directory.size > 0;
  let nextInode = directory.size + 1;
  const open = new Map();
  let nextFd = WASI_DIRECTORY_FD + 1;
  const pathAt = (at, length) => new TextDecoder().decode(bytes().slice(at, at + length));
  // A filestat: device, inode, type, links, size, and the three times,
  // set long ago so that no change of a file can share a time with them.
  const putFilestat = (at, file) => {
    const v = view();
    v.setBigUint64(at, 1n, true);
    v.setBigUint64(at + 8, BigInt(file.inode), true);
    v.setUint8(at + 16, WASI_FILETYPE_REGULAR_FILE);
    v.setBigUint64(at + 24, BigInt([...directory.values()].filter(f => f === file).length), true);
    v.setBigUint64(at + 32, BigInt(file.contents.length), true);
    for (const time of [40, 48, 56]) v.setBigUint64(at + time, 1000000000n, true);
  };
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
      if (fd === 1) onOutput(outputBytes + written);
      if (fd === 1 && (outputBytes += written) > outputLimit) {
        err.push(new TextEncoder().encode('vuriz-lab: the run is stopped at its limit of ' + outputLimit +
          ' bytes of output\n'));
        throw new WasiExit(WASI_OUTPUT_LIMIT_STATUS);
      }
      view().setUint32(writtenAt, written, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_read(fd, at, count, readAt) {
      const file = open.get(fd);
      if (fd !== 0 && !file) return WASI_ERRNO.BADF;
      const from = fd === 0 ? input : file.file.contents;
      let total = 0;
      for (const [address, length] of iovecs(at, count)) {
        const done = fd === 0 ? read : file.read;
        const n = Math.min(length, from.length - done);
        bytes().set(from.subarray(done, done + n), address);
        if (fd === 0) read += n; else file.read += n;
        total += n;
      }
      view().setUint32(readAt, total, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_fdstat_get(fd, at) {
      if (fd > WASI_DIRECTORY_FD && !open.has(fd)) return WASI_ERRNO.BADF;
      const v = view();
      v.setUint8(at, fd === WASI_DIRECTORY_FD ? WASI_FILETYPE_DIRECTORY : WASI_FILETYPE_REGULAR_FILE);
      v.setUint16(at + 2, 0, true);
      v.setBigUint64(at + 8, 0xffffffffn, true);   // rights: all that the module may ask
      v.setBigUint64(at + 16, 0xffffffffn, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_filestat_get(fd, at) {
      const file = open.get(fd);
      if (!file) return WASI_ERRNO.NOSYS;
      putFilestat(at, file.file);
      return WASI_ERRNO.SUCCESS;
    },
    fd_fdstat_set_flags: () => WASI_ERRNO.NOSYS,
    fd_seek: () => WASI_ERRNO.SPIPE,
    fd_close(fd) { open.delete(fd); return WASI_ERRNO.SUCCESS; },
    // The one directory, ".", given only with files in it: without, the
    // module's C library finds no file there itself, sparing a call a poll.
    fd_prestat_get(fd, at) {
      if (fd !== WASI_DIRECTORY_FD || !withDirectory) return WASI_ERRNO.BADF;
      view().setUint8(at, 0);
      view().setUint32(at + 4, 1, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_prestat_dir_name(fd, at, length) {
      if (fd !== WASI_DIRECTORY_FD || length < 1) return WASI_ERRNO.BADF;
      bytes()[at] = '.'.charCodeAt(0);
      return WASI_ERRNO.SUCCESS;
    },
    path_filestat_get(fd, _flags, at, length, statAt) {
      const name = pathAt(at, length);
      if (fd !== WASI_DIRECTORY_FD || !directory.has(name)) return WASI_ERRNO.NOENT;
      putFilestat(statAt, directory.get(name));
      return WASI_ERRNO.SUCCESS;
    },
    // An open with O_CREAT | O_EXCL makes an empty file, only where none is.
    path_open(fd, _dirflags, at, length, oflags, _rights, _inheriting, _fdflags, fdAt) {
      const name = pathAt(at, length);
      const creates = (oflags & WASI_O_CREAT_EXCL) === WASI_O_CREAT_EXCL;
      if (fd === WASI_DIRECTORY_FD && creates) {
        if (directory.has(name)) return WASI_ERRNO.EXIST;
        directory.set(name, { contents: new Uint8Array(0), inode: nextInode++ });
      }
      if (fd !== WASI_DIRECTORY_FD || !directory.has(name)) return WASI_ERRNO.NOENT;
      open.set(nextFd, { file: directory.get(name), read: 0 });
      view().setUint32(fdAt, nextFd++, true);
      return WASI_ERRNO.SUCCESS;
    },
    path_unlink_file(fd, at, length) {
      const name = pathAt(at, length);
      if (fd !== WASI_DIRECTORY_FD || !directory.has(name)) return WASI_ERRNO.NOENT;
      directory.delete(name);
      return WASI_ERRNO.SUCCESS;
    },
    // A rename replaces a file the new name had; a link wants a new name.
    path_rename(fd, at, length, newFd, newAt, newLength) {
      const name = pathAt(at, length), newName = pathAt(newAt, newLength);
      if (fd !== WASI_DIRECTORY_FD || newFd !== WASI_DIRECTORY_FD || !directory.has(name)) return WASI_ERRNO.NOENT;
      const file = directory.get(name);
      directory.delete(name);
      directory.set(newName, file);
      return WASI_ERRNO.SUCCESS;
    },
    path_link(fd, _flags, at, length, newFd, newAt, newLength) {
      const name = pathAt(at, length), newName = pathAt(newAt, newLength);
      if (fd !== WASI_DIRECTORY_FD || newFd !== WASI_DIRECTORY_FD || !directory.has(name)) return WASI_ERRNO.NOENT;
      if (directory.has(newName)) return WASI_ERRNO.EXIST;
      directory.set(newName, directory.get(name));
      return WASI_ERRNO.SUCCESS;
    },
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
