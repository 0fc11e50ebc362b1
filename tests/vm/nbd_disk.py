"""Disks of the tests' own for the VM: an NBD server over Unix sockets that keeps an image per
disk, advertises flush, and logs every write and flush in the order it carries them out.

The log is what a power cut is built from (power_cut.py): the disk holds every write in its
cache until the guest flushes. A marker disk writes nothing: a read of its block k puts "mark k"
in the same log, so the guest can say where a program starts and ends.

Log records, little-endian: b"W" disk:u8 offset:u64 length:u32 data, b"F" disk:u8, b"M" k:u32.
"""
import os
import socket
import struct
import sys
import threading

NBD_MAGIC = 0x4E42444D41474943
IHAVEOPT = 0x49484156454F5054
REPLY_MAGIC = 0x3E889045565A9
REQUEST_MAGIC = 0x25609513
SIMPLE_REPLY = 0x67446698

FLAG_FIXED_NEWSTYLE, FLAG_NO_ZEROES = 1, 2
TX_HAS_FLAGS, TX_SEND_FLUSH = 1, 4
OPT_EXPORT_NAME, OPT_ABORT, OPT_INFO, OPT_GO = 1, 2, 6, 7
REP_ACK, REP_INFO, REP_ERR_UNSUP = 1, 3, 0x80000001
CMD_READ, CMD_WRITE, CMD_DISC, CMD_FLUSH = 0, 1, 2, 3
EINVAL = 22

MARK_SPACING = 256 * 1024  # marker blocks lie this far apart, so no read-ahead joins two


def read_exactly(conn, count):
    data = bytearray()
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return bytes(data)


class Disk:
    def __init__(self, number, image, log, lock):
        self.number = number
        self.image = image
        self.log = log
        self.lock = lock
        self.size = os.path.getsize(image) if image else 64 * MARK_SPACING
        self.file = open(image, "r+b") if image else None

    def read(self, offset, length):
        if self.file is None:
            if offset % MARK_SPACING == 0:
                self.log.write(b"M" + struct.pack("<I", offset // MARK_SPACING))
                self.log.flush()
            return bytes(length)
        self.file.seek(offset)
        data = self.file.read(length)
        return data + bytes(length - len(data))

    def write(self, offset, data):
        self.file.seek(offset)
        self.file.write(data)
        self.log.write(b"W" + struct.pack("<BQI", self.number, offset, len(data)) + data)

    def flush(self):
        if self.file is not None:
            self.file.flush()
        self.log.write(b"F" + struct.pack("<B", self.number))
        self.log.flush()


def negotiate(conn, disk):
    conn.sendall(struct.pack(">QQH", NBD_MAGIC, IHAVEOPT, FLAG_FIXED_NEWSTYLE | FLAG_NO_ZEROES))
    (client_flags,) = struct.unpack(">I", read_exactly(conn, 4))
    tx_flags = TX_HAS_FLAGS | TX_SEND_FLUSH
    while True:
        magic, option, length = struct.unpack(">QII", read_exactly(conn, 16))
        data = read_exactly(conn, length)
        if magic != IHAVEOPT:
            raise EOFError
        if option == OPT_EXPORT_NAME:
            tail = b"" if client_flags & FLAG_NO_ZEROES else bytes(124)
            conn.sendall(struct.pack(">QH", disk.size, tx_flags) + tail)
            return
        if option in (OPT_GO, OPT_INFO):
            info = struct.pack(">HQH", 0, disk.size, tx_flags)
            conn.sendall(struct.pack(">QIII", REPLY_MAGIC, option, REP_INFO, len(info)) + info)
            conn.sendall(struct.pack(">QIII", REPLY_MAGIC, option, REP_ACK, 0))
            if option == OPT_GO:
                return
            continue
        if option == OPT_ABORT:
            conn.sendall(struct.pack(">QIII", REPLY_MAGIC, option, REP_ACK, 0))
            raise EOFError
        conn.sendall(struct.pack(">QIII", REPLY_MAGIC, option, REP_ERR_UNSUP, 0))


def serve(conn, disk):
    try:
        negotiate(conn, disk)
        while True:
            magic, _flags, kind, handle, offset, length = struct.unpack(
                ">IHHQQI", read_exactly(conn, 28))
            if magic != REQUEST_MAGIC:
                return
            if kind == CMD_DISC:
                return
            data = read_exactly(conn, length) if kind == CMD_WRITE else b""
            error, payload = 0, b""
            with disk.lock:
                if kind == CMD_READ:
                    payload = disk.read(offset, length)
                elif kind == CMD_WRITE and disk.file is not None:
                    disk.write(offset, data)
                elif kind == CMD_FLUSH:
                    disk.flush()
                else:
                    error = EINVAL
            conn.sendall(struct.pack(">IIQ", SIMPLE_REPLY, error, handle) + payload)
    except (EOFError, ConnectionError):
        pass
    finally:
        conn.close()


def listen(path, disk):
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(4)

    def loop():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve, args=(conn, disk), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()


def main():
    """nbd_disk.py LOG MARK_SOCKET [IMAGE SOCKET]...: serves until standard input closes."""
    log_path, mark_socket = sys.argv[1:3]
    lock = threading.Lock()
    with open(log_path, "wb") as log:
        listen(mark_socket, Disk(255, None, log, lock))
        pairs = sys.argv[3:]
        for number in range(len(pairs) // 2):
            listen(pairs[2 * number + 1], Disk(number, pairs[2 * number], log, lock))
        print("ready", flush=True)
        sys.stdin.read()
        with lock:
            log.flush()


def read_log(path):
    """The records of a log: ("W", disk, offset, data), ("F", disk), ("M", k)."""
    records = []
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        kind = data[at:at + 1]
        if kind == b"W":
            disk, offset, length = struct.unpack_from("<BQI", data, at + 1)
            at += 14
            records.append(("W", disk, offset, data[at:at + length]))
            at += length
        elif kind == b"F":
            records.append(("F", data[at + 1]))
            at += 2
        elif kind == b"M":
            records.append(("M", struct.unpack_from("<I", data, at + 1)[0]))
            at += 5
        else:
            raise ValueError("a damaged log at %d" % at)
    return records


if __name__ == "__main__":
    main()
