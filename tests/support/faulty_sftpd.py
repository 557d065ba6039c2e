#!/usr/bin/python3
"""A scripted SFTP server (paramiko) that answers reads in ways sshd never does.

    faulty_sftpd.py ROOT FAULTS HOSTKEY

Serves ROOT on 127.0.0.1 to any user with any password, prints "PORT n" once it listens
and runs until killed. HOSTKEY is an RSA key file, made when missing. FAULTS is a
comma-separated list (or "none"):

  short     every read is answered with at most 1,000 bytes (legal: SFTP lets a server
            send less than asked)
  eof       reads at or past byte 65,536 are answered with EOF, whatever the file holds
  randomcut a share of the files opened (FAULTY_CUT_RATE, default 0.4; random by
            FAULTY_SEED) stop at a random byte: the session is dropped there, or reads
            from there on are answered with EOF, or with a byte or two less than asked.
            Each cut is a line "CUT ..." on stderr.
"""
import os
import random
import socket
import sys
import threading

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.sftp import SFTP_EOF, SFTP_NO_SUCH_FILE, SFTP_OK, SFTP_PERMISSION_DENIED

FAULTS = set()
RNG = random.Random(int(os.environ.get("FAULTY_SEED", "1")))
CUT_RATE = float(os.environ.get("FAULTY_CUT_RATE", "0.4"))


class Handle(SFTPHandle):
    cut = None  # (byte, how) where this file's reads go wrong
    transport = None

    def read(self, offset, length):
        if self.cut is not None and offset + length > self.cut[0]:
            at, how = self.cut
            if how == "drop":
                print("CUT %s at %d: drop" % (self.filename, at), file=sys.stderr, flush=True)
                self.transport.close()
                return SFTP_EOF
            if how == "eof" and offset >= at:
                print("CUT %s at %d: eof" % (self.filename, at), file=sys.stderr, flush=True)
                self.cut = None
                return SFTP_EOF
            if how == "short":
                length = max(1, length - 2)
        if "eof" in FAULTS and offset >= 65536:
            return SFTP_EOF
        if "short" in FAULTS:
            length = min(length, 1000)
        return super().read(offset, length)


class Files(SFTPServerInterface):
    root = "/"

    def __init__(self, server, *args, **kwargs):
        super().__init__(server, *args, **kwargs)
        self.transport = server.transport

    def _real(self, path):
        path = self.canonicalize(path)
        return os.path.join(self.root, path.lstrip("/"))

    def canonicalize(self, path):
        return os.path.normpath("/" + path).replace("//", "/")

    def list_folder(self, path):
        real = self._real(path)
        try:
            out = []
            for name in os.listdir(real):
                attr = SFTPAttributes.from_stat(os.lstat(os.path.join(real, name)))
                attr.filename = name
                out.append(attr)
            return out
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def stat(self, path):
        try:
            return SFTPAttributes.from_stat(os.stat(self._real(path)))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def lstat(self, path):
        try:
            return SFTPAttributes.from_stat(os.lstat(self._real(path)))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    def open(self, path, flags, attr):
        real = self._real(path)
        if flags & (os.O_WRONLY | os.O_RDWR):
            return SFTP_PERMISSION_DENIED
        try:
            f = open(real, "rb")
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        handle = Handle(flags)
        handle.filename = real
        handle.readfile = f
        handle.transport = self.transport
        size = os.path.getsize(real)
        if "randomcut" in FAULTS and size > 0 and RNG.random() < CUT_RATE:
            handle.cut = (RNG.randrange(size), RNG.choice(["drop", "eof", "short"]))
        return handle

    def readlink(self, path):
        try:
            return os.readlink(self._real(path))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)


class Server(paramiko.ServerInterface):
    def check_auth_password(self, username, password):
        return paramiko.AUTH_SUCCESSFUL

    def get_allowed_auths(self, username):
        return "password"

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


def serve(conn, key):
    transport = paramiko.Transport(conn)
    transport.add_server_key(key)
    transport.set_subsystem_handler("sftp", SFTPServer, Files)
    server = Server()
    server.transport = transport
    try:
        transport.start_server(server=server)
    except (paramiko.SSHException, EOFError, OSError):
        return
    while transport.is_active():
        transport.join(1)


def main():
    root, faults, keyfile = sys.argv[1], sys.argv[2], sys.argv[3]
    FAULTS.update(faults.split(","))
    Files.root = os.path.realpath(root)
    if not os.path.exists(keyfile):
        paramiko.RSAKey.generate(2048).write_private_key_file(keyfile)
    key = paramiko.RSAKey(filename=keyfile)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, key), daemon=True).start()


if __name__ == "__main__":
    main()
