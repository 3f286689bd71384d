# A loopback TCP relay that holds every byte DELAY_MS before passing it on, in
# each direction, so that a benchmark on loopback pays for round trips as a
# user's network does (50 ms each way: a 100 ms round trip to the provider).
# Bytes keep their order; each chunk read is written DELAY_MS after it arrived,
# so a stream is delayed, not slowed down (the bandwidth is loopback's).
#
#   python3 delay_relay.py TARGET_PORT [DELAY_MS] [LIFETIME_S]
#
# Prints the port it listens on (127.0.0.1, a free one) on its first line, then
# relays each connection to 127.0.0.1:TARGET_PORT until LIFETIME_S (default 3600)
# have passed, when it stops by itself.
import asyncio
import sys
import time

target_port = int(sys.argv[1])
delay = (int(sys.argv[2]) if len(sys.argv) > 2 else 50) / 1000.0
lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 3600.0


async def pump(reader, writer):
    # A reader task timestamps what arrives; this task writes each chunk once its
    # time has come, so a later chunk never waits for an earlier one's delay twice.
    queue = asyncio.Queue()

    async def read():
        chunk = b"x"
        while chunk:
            try:
                chunk = await reader.read(1 << 16)
            except OSError:
                chunk = b""
            await queue.put((time.monotonic() + delay, chunk))

    reading = asyncio.ensure_future(read())
    try:
        while True:
            due, chunk = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not chunk:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(chunk)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        reading.cancel()


async def relay(client_reader, client_writer):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer), pump(server_reader, client_writer),
                         return_exceptions=True)
    for w in (client_writer, server_writer):
        w.close()


async def main():
    server = await asyncio.start_server(relay, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.sleep(lifetime)
    server.close()


asyncio.run(main())
