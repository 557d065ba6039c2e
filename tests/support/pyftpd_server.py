#!/usr/bin/python3
"""A pyftpdlib server for the tests: serves ROOT on 127.0.0.1:PORT to USER/PASSWORD.

A first argument --host=ADDRESS listens on that address instead (::1, say). PORT 0 takes
a port the system gives and says which on stdout ("port N"), once it listens; a passive
range from 0 lets the system give each data connection its port. With
QUILLON_PYFTPD_LOCAL_LIST set in its environment it lists with LIST only, times on its own
clock (TZ); QUILLON_PYFTPD_MAX_PER_IP limits the connections from one address."""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    host = "127.0.0.1"
    if len(sys.argv) > 1 and sys.argv[1].startswith("--host="):
        host = sys.argv.pop(1)[len("--host="):]
    port, root, user, password, pasv_low, pasv_high = sys.argv[1:7]
    # An optional eighth argument limits data connections to that many bytes/s.
    rate = int(sys.argv[7]) if len(sys.argv) > 7 else 0
    # Optional ninth and tenth: a certificate and its key, for FTP over TLS required on
    # the control and the data connections.
    certfile = sys.argv[8] if len(sys.argv) > 8 else ""
    keyfile = sys.argv[9] if len(sys.argv) > 9 else ""
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    if certfile:
        handler = TLS_FTPHandler
        handler.certfile = certfile
        handler.keyfile = keyfile
        handler.tls_control_required = True
        handler.tls_data_required = True
    if os.environ.get("QUILLON_PYFTPD_LOCAL_LIST"):
        # A server of the old kind: LIST only, its times on the server's own clock (the
        # TZ it runs in, daylight saving included); MDTM stays in UTC, as the standard
        # says.
        class LocalListHandler(handler):
            use_gmt_times = False
            proto_cmds = {k: v for k, v in handler.proto_cmds.items()
                          if k not in ("MLSD", "MLST")}

            def ftp_MDTM(self, path):
                self.use_gmt_times = True
                try:
                    return super().ftp_MDTM(path)
                finally:
                    self.use_gmt_times = False
        handler = LocalListHandler
    handler.authorizer = authorizer
    if int(pasv_low) > 0:
        handler.passive_ports = range(int(pasv_low), int(pasv_high) + 1)
    handler.permit_foreign_addresses = True
    if rate > 0:
        dtp = ThrottledDTPHandler
        if certfile:
            # Throttled, and TLS still: the TLS handler's data connection on top.
            class ThrottledTLSDTPHandler(TLS_DTPHandler, ThrottledDTPHandler):
                pass
            dtp = ThrottledTLSDTPHandler
        dtp.read_limit = rate
        dtp.write_limit = rate
        handler.dtp_handler = dtp
    server = FTPServer((host, int(port)), handler)
    # QUILLON_PYFTPD_MAX_PER_IP=N: a login beyond N at once is refused with "421 Too many
    # connections from the same IP address."
    if os.environ.get("QUILLON_PYFTPD_MAX_PER_IP"):
        server.max_cons_per_ip = int(os.environ["QUILLON_PYFTPD_MAX_PER_IP"])
    if int(port) == 0:
        print("port %d" % server.socket.getsockname()[1], flush=True)
    # One line per transfer on stderr ("RETR ... completed=1 bytes=N"), for the tests.
    logging.basicConfig(level=logging.INFO, stream=sys.stderr)
    server.serve_forever()


if __name__ == "__main__":
    main()
