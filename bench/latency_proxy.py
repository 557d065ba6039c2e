#!/usr/bin/python3
"""A proxy on loopback that delays each direction of every connection, for benchmarks of
what users feel on real networks (this kernel has no netem).

    latency_proxy.py TARGET_PORT DELAY_MS [--ftp] [--rate BYTES_PER_S]

Listens on 127.0.0.1 (a port the system gives, said on stdout as "port N"), forwards each
connection to 127.0.0.1:TARGET_PORT, and holds every chunk DELAY_MS before passing it on,
in each direction: a round trip costs twice DELAY_MS more. With --ftp the server's 227
and 229 replies are rewritten to name a port of the proxy's own, which forwards the data
connection the same way. With --rate each direction of a connection is held to that many
bytes a second. Runs until killed.
"""
import asyncio
import re
import sys
import time

PASV = re.compile(rb"^227 .*\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)")
EPSV = re.compile(rb"^229 .*\(\|\|\|(\d+)\|\)")


async def pipe(reader, writer, delay, rate, rewrite=None):
    """Copies reader to writer, each chunk DELAY seconds late, in order."""
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.ensure_future(send())
    budget_start = time.monotonic()
    sent = 0
    pending = b""
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if rewrite is not None:
                pending += data
                lines = pending.split(b"\n")
                pending = lines.pop()
                data = b"".join([await rewrite(line + b"\n") for line in lines])
                if not data:
                    continue
            due = time.monotonic() + delay
            if rate:
                sent += len(data)
                due = max(due, budget_start + sent / rate)
            await queue.put((due, data))
    except (ConnectionError, OSError):
        pass
    if pending:
        await queue.put((time.monotonic() + delay, pending))
    await queue.put((0, None))
    await sender


async def relay(client_reader, client_writer, port, delay, rate, ftp):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", port)
    except OSError:
        client_writer.close()
        return

    async def rewrite(line):
        # The data port the server names becomes one of ours.
        match = PASV.match(line) or EPSV.match(line)
        if not match:
            return line
        if line.startswith(b"227"):
            numbers = [int(n) for n in match.groups()]
            data_port = numbers[4] * 256 + numbers[5]
        else:
            data_port = int(match.group(1))
        ours = await listen(data_port, delay, rate, False)
        if line.startswith(b"227"):
            return b"227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n" % (ours // 256, ours % 256)
        return b"229 Entering Extended Passive Mode (|||%d|)\r\n" % ours

    await asyncio.gather(
        pipe(client_reader, server_writer, delay, rate),
        pipe(server_reader, client_writer, delay, rate, rewrite if ftp else None))


async def listen(port, delay, rate, ftp, once=True):
    server = None

    async def accepted(reader, writer):
        if once:
            server.close()
        await relay(reader, writer, port, delay, rate, ftp)

    server = await asyncio.start_server(accepted, "127.0.0.1", 0)
    return server.sockets[0].getsockname()[1]


async def main():
    args = sys.argv[1:]
    ftp = "--ftp" in args
    rate = 0
    if "--rate" in args:
        rate = int(args[args.index("--rate") + 1])
    target, delay_ms = int(args[0]), float(args[1])
    port = await listen(target, delay_ms / 1000, rate, ftp, once=False)
    print("port %d" % port, flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main())
