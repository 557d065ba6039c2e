#!/usr/bin/python3
"""A scripted FTP server that misbehaves on demand, for the tests of what a client must
never count as a whole file.

    faulty_ftpd.py ROOT FAULTS [CERT KEY]

Serves ROOT read-only on 127.0.0.1 (any user, any password), prints "PORT n" once it
listens, and runs until killed. FAULTS is a comma-separated list (or "none"):

  half         RETR sends the first half of each file, then "226" all the same
  count        the 150 reply of RETR carries the byte count "(N bytes)"
  size502      SIZE is answered "502 Command not implemented"
  size550      SIZE is answered "550 SIZE not allowed"
  ignorerest   REST is answered 350 and ignored: RETR sends the whole file
  cut          RETR sends 100,000 bytes and drops the data connection without
               TLS close_notify (a cut on the path), then "226"
  notifyrst    the data connection ends with TLS close_notify and then a reset
  latin1       no UTF8 in FEAT; names go out and are taken back as ISO-8859-1 bytes
  hash         HASH (SHA-256, SHA-1) and XSHA256 are offered, answered with the file's
               real checksums
  flip         RETR sends the file with one byte in its middle changed: every size
               is right, only a checksum can tell
  listfail     the listing of any folder named "unreadable" is refused (550), though
               it can be entered
  randomcut    a share of RETRs and STORs (FAULTY_CUT_RATE, default 0.4; random by
               FAULTY_SEED) stop at a random byte, and then: the data connection
               ends cleanly and "226" says all went well (lie), or it is dropped and
               "426" follows (drop), or the control connection goes too (control).
               Each cut is a line "CUT ..." on stderr.

STOR and MKD write into ROOT (the scripted server takes uploads as they come).

With CERT and KEY it offers AUTH TLS, and data connections run TLS after PROT P.
Listings are Unix LIST lines with sizes in bytes; in TYPE A a file goes out with
CR LF line ends, as most servers send it.
"""
import hashlib
import os
import random
import socket
import ssl
import sys
import threading
import time


RNG = random.Random(int(os.environ.get("FAULTY_SEED", "1")))
CUT_RATE = float(os.environ.get("FAULTY_CUT_RATE", "0.4"))


def note_cut(what):
    print("CUT " + what, file=sys.stderr, flush=True)


class ControlCut(Exception):
    """The control connection is dropped in the middle of a transfer."""


def drop(data):
    """Ends a data connection at once: no TLS close_notify, no orderly close."""
    if isinstance(data, ssl.SSLSocket):
        data = socket.socket(fileno=data.detach())
    data.close()


def listing_line(path, name):
    st = os.stat(path)
    kind = "d" if os.path.isdir(path) else "-"
    stamp = time.strftime("%b %d %Y", time.gmtime(st.st_mtime))
    return "%srw-r--r--   1 owner    group %12d %s %s" % (kind, st.st_size, stamp, name.decode() if isinstance(name, bytes) else name)


class Session(threading.Thread):
    def __init__(self, conn, root, faults, context):
        super().__init__(daemon=True)
        self.conn = conn
        self.root = os.path.realpath(root)
        self.faults = faults
        self.context = context
        self.encoding = "latin-1" if "latin1" in faults else "utf-8"
        self.cwd = "/"
        self.rest = 0
        self.ascii = False
        self.protect = False
        self.passive = None
        self.hash = "SHA-1"
        self.reader = conn.makefile("rb")

    def reply(self, text):
        if "latin1" in self.faults:
            data = os.fsencode(text) if any("\udc80" <= c <= "\udcff" for c in text) else text.encode("latin-1", "replace")
        else:
            data = text.encode(self.encoding, "surrogateescape")
        self.conn.sendall(data + b"\r\n")

    def local(self, name):
        path = name if name.startswith("/") else os.path.join(self.cwd, name)
        full = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        if full != self.root and not full.startswith(self.root + os.sep):
            return None
        return full

    def open_data(self):
        if self.passive is None:
            return None
        data, _ = self.passive.accept()
        self.passive.close()
        self.passive = None
        if self.protect:
            data = self.context.wrap_socket(data, server_side=True)
        return data

    def end_data(self, data):
        if isinstance(data, ssl.SSLSocket) and "notifyrst" in self.faults:
            # close_notify and FIN, then a reset when the client's own close_notify
            # reaches a socket that is gone.
            data.settimeout(0.2)
            try:
                data.unwrap()
            except (OSError, ssl.SSLError, ValueError):
                pass
            time.sleep(0.05)
            data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            data.close()
            return
        if isinstance(data, ssl.SSLSocket):
            data.settimeout(2)
            try:
                data = data.unwrap()
            except (OSError, ssl.SSLError, ValueError):
                pass
        data.close()

    def retr(self, arg):
        path = self.local(arg)
        if path is None or not os.path.isfile(path):
            return self.reply("550 No such file")
        with open(path, "rb") as f:
            content = f.read()
        if self.ascii:
            content = content.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        offset = 0 if "ignorerest" in self.faults else self.rest
        self.rest = 0
        body = content[offset:]
        if "half" in self.faults:
            body = body[: len(body) // 2]
        if "flip" in self.faults and body:
            middle = len(body) // 2
            body = body[:middle] + bytes([body[middle] ^ 0x55]) + body[middle + 1:]
        count = " (%d bytes)" % len(content[offset:]) if "count" in self.faults else ""
        self.reply("150 Opening data connection for %s%s" % (arg, count))
        data = self.open_data()
        if data is None:
            return self.reply("425 Use PASV or EPSV first")
        cut = self.pick_cut(len(body))
        if cut is not None:
            at, how = cut
            data.sendall(body[:at])
            note_cut("RETR %s at %d of %d: %s" % (arg, at, len(body), how))
            return self.after_cut(data, how)
        if "cut" in self.faults and isinstance(data, ssl.SSLSocket):
            data.sendall(body[:100000])
            time.sleep(0.05)
            # The TCP connection ends under TLS: no close_notify.
            raw = socket.socket(fileno=data.detach())
            raw.close()
        else:
            data.sendall(body)
            self.end_data(data)
        self.reply("226 Transfer complete")

    def pick_cut(self, length):
        if "randomcut" not in self.faults or length == 0 or RNG.random() >= CUT_RATE:
            return None
        return RNG.randrange(length), RNG.choice(["lie", "drop", "control"])

    def after_cut(self, data, how):
        if how == "lie":
            time.sleep(0.02)
            self.end_data(data)
            self.reply("226 Transfer complete")
        elif how == "drop":
            drop(data)
            self.reply("426 Connection closed; transfer aborted")
        else:
            drop(data)
            raise ControlCut()

    def stor(self, arg):
        path = self.local(arg)
        if path is None or os.path.isdir(path):
            return self.reply("553 Not allowed")
        self.reply("150 Ok to send data")
        data = self.open_data()
        if data is None:
            return self.reply("425 Use PASV or EPSV first")
        cut = self.pick_cut(400000)
        received = b""
        while cut is None or len(received) < cut[0]:
            chunk = data.recv(65536)
            if not chunk:
                break
            received += chunk
        if cut is not None and len(received) >= cut[0]:
            received = received[: cut[0]]
            with open(path, "wb") as f:
                f.write(received)
            note_cut("STOR %s at %d: %s" % (arg, cut[0], cut[1]))
            return self.after_cut(data, cut[1])
        with open(path, "wb") as f:
            f.write(received)
        self.end_data(data)
        self.reply("226 Transfer complete")

    def listing(self, arg):
        target = self.local(arg if arg and not arg.startswith("-") else self.cwd)
        if target is None or not os.path.isdir(target):
            return self.reply("550 No such folder")
        if "listfail" in self.faults and os.path.basename(target.rstrip("/")) == "unreadable":
            return self.reply("550 unreadable: Permission denied")
        self.reply("150 Here comes the listing")
        data = self.open_data()
        names = sorted(os.listdir(os.fsencode(target)))
        # Each name goes out as the bytes it has on disk.
        body = b"".join(listing_line(os.path.join(os.fsencode(target), n), b"").encode() + n + b"\r\n"
                        for n in names)
        data.sendall(body)
        self.end_data(data)
        self.reply("226 Listing sent")

    def passive_socket(self):
        if self.passive is not None:
            self.passive.close()
        self.passive = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.passive.bind(("127.0.0.1", 0))
        self.passive.listen(1)
        return self.passive.getsockname()[1]

    def run(self):
        try:
            self.reply("220 faulty server ready")
            while True:
                line = self.reader.readline()
                if not line:
                    return
                text = line.decode(self.encoding, "surrogateescape").rstrip("\r\n")
                verb, _, arg = text.partition(" ")
                if "latin1" in self.faults:
                    # Names are the bytes on disk, whatever they spell.
                    arg = os.fsdecode(arg.encode("latin-1", "surrogateescape"))
                verb = verb.upper()
                if not self.command(verb, arg):
                    return
        except (OSError, ssl.SSLError, ControlCut):
            pass
        finally:
            self.conn.close()

    def command(self, verb, arg):
        if verb == "USER":
            self.reply("331 Password please")
        elif verb == "PASS":
            self.reply("230 Logged in")
        elif verb == "AUTH" and self.context is not None:
            self.reply("234 TLS please")
            self.conn = self.context.wrap_socket(self.conn, server_side=True)
            self.reader = self.conn.makefile("rb")
        elif verb == "PBSZ":
            self.reply("200 PBSZ=0")
        elif verb == "PROT":
            self.protect = arg.upper() == "P"
            self.reply("200 Protection set")
        elif verb == "SYST":
            self.reply("215 UNIX Type: L8")
        elif verb == "FEAT":
            features = ["SIZE", "MDTM", "REST STREAM", "EPSV"]
            if self.context is not None:
                features += ["AUTH TLS", "PBSZ", "PROT"]
            if "latin1" not in self.faults:
                features.append("UTF8")
            if "hash" in self.faults:
                features += ["HASH SHA-1*;SHA-256;", "XSHA256"]
            self.reply("211-Features:")
            for f in features:
                self.reply(" " + f)
            self.reply("211 End")
        elif verb == "OPTS" and arg.upper().startswith("HASH ") and "hash" in self.faults:
            self.hash = arg[5:].strip().upper()
            self.reply("200 " + self.hash)
        elif verb == "OPTS":
            self.reply("200 OK" if "latin1" not in self.faults else "501 No")
        elif verb == "PWD":
            self.reply('257 "%s" is the current folder' % self.cwd)
        elif verb == "CWD":
            target = self.local(arg)
            if target is None or not os.path.isdir(target):
                self.reply("550 No such folder")
            else:
                rel = os.path.relpath(target, self.root)
                self.cwd = "/" if rel == "." else "/" + rel
                self.reply("250 OK")
        elif verb == "CDUP":
            self.cwd = os.path.dirname(self.cwd.rstrip("/")) or "/"
            self.reply("250 OK")
        elif verb == "TYPE":
            self.ascii = arg.upper().startswith("A")
            self.reply("200 Type set")
        elif verb == "SIZE":
            path = self.local(arg)
            if "size502" in self.faults:
                self.reply("502 Command not implemented")
            elif "size550" in self.faults:
                self.reply("550 SIZE not allowed")
            elif path is None or not os.path.isfile(path):
                self.reply("550 No such file")
            else:
                self.reply("213 %d" % os.path.getsize(path))
        elif verb == "MDTM":
            path = self.local(arg)
            if path is None or not os.path.isfile(path):
                self.reply("550 No such file")
            else:
                self.reply("213 " + time.strftime("%Y%m%d%H%M%S", time.gmtime(os.path.getmtime(path))))
        elif verb in ("HASH", "XSHA256") and "hash" in self.faults:
            path = self.local(arg)
            if path is None or not os.path.isfile(path):
                self.reply("550 No such file")
                return True
            with open(path, "rb") as f:
                data = f.read()
            name = self.hash if verb == "HASH" else "SHA-256"
            digest = (hashlib.sha256 if name == "SHA-256" else hashlib.sha1)(data).hexdigest()
            if verb == "XSHA256":
                self.reply("250 " + digest.upper())
            else:
                self.reply("213-Computing %s digest" % name)
                self.reply("213 %s 0-%d %s %s" % (name, len(data), digest, arg))
        elif verb == "EPSV":
            self.reply("229 Entering Extended Passive Mode (|||%d|)" % self.passive_socket())
        elif verb == "PASV":
            port = self.passive_socket()
            self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        elif verb == "REST":
            self.rest = int(arg)
            self.reply("350 Restarting at %d" % self.rest)
        elif verb == "RETR":
            self.retr(arg)
        elif verb == "STOR":
            self.stor(arg)
        elif verb == "MKD":
            path = self.local(arg)
            if path is None or os.path.exists(path):
                self.reply("550 Cannot make it")
            else:
                os.makedirs(path)
                self.reply('257 "%s" created' % arg)
        elif verb in ("LIST", "NLST"):
            self.listing(arg)
        elif verb == "NOOP":
            self.reply("200 NOOP")
        elif verb == "QUIT":
            self.reply("221 Bye")
            return False
        else:
            self.reply("502 %s not implemented" % verb)
        return True


def main():
    root, faults = sys.argv[1], set(sys.argv[2].split(","))
    context = None
    if len(sys.argv) > 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        Session(conn, root, faults, context).start()


if __name__ == "__main__":
    main()
