#!/usr/bin/python3
"""Runs the tests' Linux-side peers for test programs that cannot start them.

Usage: peer_service.py [--allow PROGRAM]... [--scripts DIR] [--idle SECONDS]
                       [--limit SECONDS] -- COMMAND [ARG]...

A Windows test program under wine starts a Linux program, but gets neither a
handle to wait on nor pipes to talk to it. This service starts them on its
behalf: it listens on 127.0.0.1 at a free port, runs COMMAND (ctest) with
TESSALINE_PEER_SERVICE=127.0.0.1:PORT:TOKEN in its environment, and stops when
COMMAND ends, returning its exit status. It also stops by itself, refusing
connections from then on, after --idle seconds with no request and no connection
open (default 1200) and after --limit seconds in all (default 7200), and kills
whatever it started that still runs.

Only the programs named with --allow run (each an absolute path); the Python
interpreter this service runs under runs only scripts in --scripts DIR (default:
the directory of this file). A request carries the run's TOKEN, so no other user
of the machine has programs run through it.

Each connection carries one request: a JSON line, then the bytes it announces.
  {"token", "op": "run", "program", "args", "stdin": N, "merge_stderr", "seconds"}
     followed by N bytes for the program's stdin. The program runs for at most
     "seconds" (then it is killed); the answer is {"rc", "stdout": N, "stderr": M}
     and those bytes. rc is the exit status, the negative signal number when
     killed.
  {"token", "op": "start", "program", "args"}
     starts the program with its stdin held by the connection and answers
     {"line": its first stdout line} once it wrote that line (within 15 seconds).
     When the client closes its side, the program's stdin is closed (the peers
     stop then), it gets 5 seconds to end before it is killed, and the service
     closes the connection: a client that waits for that end knows the program is
     gone.
A request that cannot be served gets {"error": reason} (and no bytes).
"""

import argparse
import json
import os
import secrets
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time


class Service(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    # A parallel test run opens connections in bursts; the default backlog of 5
    # would leave some to the kernel's SYN retries, a second each.
    request_queue_size = 128

    def __init__(self, options):
        super().__init__(("127.0.0.1", 0), Handler)
        self.options = options
        self.token = secrets.token_hex(16)
        self.children = set()
        self.lock = threading.Lock()
        self.last_request = time.monotonic()
        self.started = time.monotonic()
        self.active = 0   # connections being served; a held sink counts

    def check(self, request):
        if not secrets.compare_digest(str(request.get("token", "")), self.token):
            return "wrong token"
        program = request.get("program")
        args = request.get("args")
        if not isinstance(args, list) or not all(isinstance(a, str) for a in args):
            return "args must be a list of strings"
        if not isinstance(program, str) or not os.path.isabs(program):
            return "the program must be an absolute path"
        if os.path.realpath(program) in self.options.allowed:
            return None
        if os.path.realpath(program) == os.path.realpath(sys.executable):
            script = os.path.realpath(args[0]) if args else ""
            if os.path.dirname(script) == self.options.scripts and os.path.isfile(script):
                return None
            return "the interpreter runs only the scripts in " + self.options.scripts
        return "%s is not a program this service runs (allowed: %s)" % (
            program, ", ".join(self.options.allow + [sys.executable]))

    def spawn(self, program, args, **pipes):
        child = subprocess.Popen([program] + args, close_fds=True, start_new_session=True, **pipes)
        with self.lock:
            self.children.add(child)
        return child

    def forget(self, child):
        with self.lock:
            self.children.discard(child)

    def kill_children(self):
        with self.lock:
            children = list(self.children)
        for child in children:
            kill(child)

    def busy(self, change):
        with self.lock:
            self.active += change
            self.last_request = time.monotonic()


def kill(child):
    """Kills the child and whatever it started: each runs in a session of its own,
    and a daemon left holding the child's pipes would keep its answer waiting."""
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except OSError:
        pass


def read_line(sock, limit=1 << 20):
    data = bytearray()
    while not data.endswith(b"\n"):
        chunk = sock.recv(1)
        if not chunk:
            raise EOFError("the connection closed inside the request line")
        data += chunk
        if len(data) > limit:
            raise ValueError("request line too long")
    return bytes(data)


def read_exactly(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(min(1 << 16, count - len(data)))
        if not chunk:
            raise EOFError("the connection closed inside the request's input")
        data += chunk
    return bytes(data)


def answer(sock, head, *blobs):
    sock.sendall(json.dumps(head).encode("utf-8") + b"\n" + b"".join(blobs))


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        service = self.server
        service.busy(+1)
        sock = self.request
        try:
            request = json.loads(read_line(sock))
            refusal = service.check(request) if isinstance(request, dict) else "the request is not an object"
            if refusal is None and request.get("op") == "run":
                self.run(sock, request)
            elif refusal is None and request.get("op") == "start":
                self.start(sock, request)
            else:
                answer(sock, {"error": refusal or "unknown op %r" % request.get("op")})
        except (OSError, EOFError, ValueError) as error:
            try:
                answer(sock, {"error": str(error)})
            except OSError:
                pass
        finally:
            service.busy(-1)

    def run(self, sock, request):
        stdin = read_exactly(sock, int(request.get("stdin", 0)))
        service = self.server
        child = service.spawn(request["program"], request["args"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT if request.get("merge_stderr") else subprocess.PIPE)
        try:
            out, err = child.communicate(stdin, timeout=float(request.get("seconds", 60)))
        except subprocess.TimeoutExpired:
            kill(child)
            out, err = child.communicate()
        finally:
            service.forget(child)
        err = err or b""
        answer(sock, {"rc": child.returncode, "stdout": len(out), "stderr": len(err)}, out, err)

    def start(self, sock, request):
        service = self.server
        child = service.spawn(request["program"], request["args"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        try:
            first = []
            reader = threading.Thread(target=lambda: first.append(child.stdout.readline()), daemon=True)
            reader.start()
            reader.join(15)
            line = first[0].decode("utf-8", "replace").rstrip("\r\n") if first and first[0] else None
            if line is None:
                kill(child)
                child.wait()
                answer(sock, {"error": "%s wrote no line within 15 seconds (status %s): %s" % (
                    " ".join(request["args"][:1] or [request["program"]]), child.returncode,
                    child.stderr.read().decode("utf-8", "replace"))})
                return
            # Its stderr is drained so that it never blocks on a full pipe.
            threading.Thread(target=lambda: child.stderr.read(), daemon=True).start()
            threading.Thread(target=lambda: child.stdout.read(), daemon=True).start()
            answer(sock, {"line": line})
            try:
                while sock.recv(4096):
                    pass
            except OSError:
                pass
            child.stdin.close()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                kill(child)
                child.wait()
        finally:
            service.forget(child)


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1])
    parser.add_argument("--allow", action="append", default=[])
    parser.add_argument("--scripts", default=os.path.dirname(os.path.realpath(__file__)))
    parser.add_argument("--idle", type=float, default=1200.0)
    parser.add_argument("--limit", type=float, default=7200.0)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if options.command[:1] == ["--"]:
        options.command = options.command[1:]
    if not options.command:
        parser.error("no COMMAND to run")
    for program in options.allow:
        if not os.path.isabs(program):
            parser.error("--allow takes an absolute path: " + program)
    options.scripts = os.path.realpath(options.scripts)
    options.allowed = {os.path.realpath(program) for program in options.allow}

    service = Service(options)
    port = service.server_address[1]
    threading.Thread(target=service.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    def watch():
        while True:
            time.sleep(1)
            now = time.monotonic()
            idle = service.active == 0 and now - service.last_request > options.idle
            if idle or now - service.started > options.limit:
                print("peer_service.py: stopped after %s" % (
                    "its limit" if now - service.started > options.limit else "%d idle seconds" % options.idle),
                    file=sys.stderr)
                service.shutdown()
                service.server_close()   # refused from now on, not queued unanswered
                service.kill_children()
                return

    threading.Thread(target=watch, daemon=True).start()
    env = dict(os.environ, TESSALINE_PEER_SERVICE="127.0.0.1:%d:%s" % (port, service.token))
    try:
        status = subprocess.call(options.command, env=env)
    except KeyboardInterrupt:
        status = 130
    service.shutdown()
    service.server_close()
    service.kill_children()
    return status


if __name__ == "__main__":
    sys.exit(main())
