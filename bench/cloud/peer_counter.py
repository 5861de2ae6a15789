#!/usr/bin/env python3
"""A TCP relay in front of a BitTorrent peer that writes the time of every connection it is
called on, one a line, so a benchmark can count how often the service calls that peer.
   peer_counter.py LISTEN_PORT TARGET_PORT LOG   (loopback only)"""
import asyncio
import sys
import time


async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def main(listen_port, target_port, log_path):
    log = open(log_path, "a", buffering=1)

    async def serve(client_reader, client_writer):
        log.write(f"{time.time():.3f}\n")
        try:
            peer_reader, peer_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, peer_writer), pipe(peer_reader, client_writer))

    server = await asyncio.start_server(serve, "127.0.0.1", listen_port, backlog=512)
    async with server:
        await server.serve_forever()


asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]))
