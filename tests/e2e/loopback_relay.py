#!/usr/bin/env python3
"""A TCP relay on loopback that reaches its target from a loopback address of each connection's
own (127.0.0.2, 127.0.0.3, ...), so that a peer which takes one connection per address (as
transmission does) sees the nodes of a cluster on one machine as the machines they would be.
   loopback_relay.py LISTEN_PORT TARGET_PORT"""
import asyncio
import itertools
import sys

SOURCES = itertools.cycle(f"127.0.0.{n}" for n in range(2, 255))


async def pipe(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


async def main(listen_port, target_port):
    async def relay(client_reader, client_writer):
        try:
            reader, writer = await asyncio.open_connection(
                "127.0.0.1", target_port, local_addr=(next(SOURCES), 0))
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, writer), pipe(reader, client_writer))

    server = await asyncio.start_server(relay, "127.0.0.1", listen_port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2])))
