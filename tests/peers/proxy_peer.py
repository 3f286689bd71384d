#!/usr/bin/python3
"""Proxies for the connection tests, on 127.0.0.1 at a free port.

Usage: proxy_peer.py KIND [SECONDS] [--login USER:PASSWORD] [--name NAME=ADDRESS]

KIND is one of
  dante       Debian's dante-server (SOCKS5), no login
  microsocks  microsocks (SOCKS5), with --login a user name and password (RFC 1929)
  tinyproxy   tinyproxy (HTTP CONNECT), with --login a Basic login
  refuse      a port where nothing listens
  drop        accepts, reads the first bytes, closes
  silent      accepts and never answers
--name gives the proxy a host name that only it can resolve: it runs in a mount
namespace of its own whose /etc/hosts has NAME at ADDRESS (unshare -m, as root).

Prints the port on its first stdout line once the proxy accepts connections, or
"0 REASON" when it cannot run (a test then skips with that reason). Stops by
itself after SECONDS (default 60) or as soon as its stdin is closed, and ends
every process it started.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import held


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, child, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if child.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def dante_config(directory, port):
    path = os.path.join(directory, "danted.conf")
    lines = ["logoutput: stderr", "internal: 127.0.0.1 port = %d" % port, "external: 127.0.0.1",
             "clientmethod: none", "socksmethod: none"]
    # Started as root it would keep root for its children; as anyone else it cannot
    # switch, and runs as it is. Settings go before the rules.
    if os.geteuid() == 0:
        lines.append("user.unprivileged: nobody")
    lines += ["client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }", "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return ["danted", "-f", path, "-p", os.path.join(directory, "danted.pid")]


def tinyproxy_config(directory, port, login):
    path = os.path.join(directory, "tinyproxy.conf")
    with open(path, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogLevel Warning\n" % port)
        if login:
            user, password = login.split(":", 1)
            f.write("BasicAuth %s %s\n" % (user, password))
    return ["tinyproxy", "-d", "-c", path]


def with_name(command, directory, name):
    """The command in a mount namespace of its own, with name in its /etc/hosts."""
    host, address = name.split("=", 1)
    hosts = os.path.join(directory, "hosts")
    with open("/etc/hosts") as f:
        text = f.read()
    with open(hosts, "w") as f:
        f.write(text + "\n%s %s\n" % (address, host))
    probe = subprocess.run(["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/hosts', hosts],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return None, "cannot give the proxy a hosts file of its own (unshare -m): " + probe.stderr.strip()
    return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/hosts && exec "$@"', hosts] + command, None


def serve_raw(kind, listener):
    """refuse/drop/silent: our own few lines, never a real proxy."""
    kept = []
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        if kind == "drop":
            try:
                conn.settimeout(2)
                conn.recv(64)
            except OSError:
                pass
            conn.close()
        else:
            kept.append(conn)


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1])
    parser.add_argument("kind", choices=["dante", "microsocks", "tinyproxy", "refuse", "drop", "silent"])
    parser.add_argument("seconds", nargs="?", type=float, default=60.0)
    parser.add_argument("--login")
    parser.add_argument("--name")
    args = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="tessaline-proxy-")
    child = None
    try:
        if args.kind in ("refuse", "drop", "silent"):
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            port = listener.getsockname()[1]
            if args.kind == "refuse":
                listener.close()
            else:
                listener.listen(16)
                threading.Thread(target=serve_raw, args=(args.kind, listener), daemon=True).start()
        else:
            program = {"dante": "danted", "microsocks": "microsocks", "tinyproxy": "tinyproxy"}[args.kind]
            if not shutil.which(program):
                print("0 %s is not installed" % program, flush=True)
                return
            port = free_port()
            if args.kind == "dante":
                command = dante_config(directory, port)
            elif args.kind == "tinyproxy":
                command = tinyproxy_config(directory, port, args.login)
            else:
                command = ["microsocks", "-i", "127.0.0.1", "-p", str(port)]
                if args.login:
                    user, password = args.login.split(":", 1)
                    command += ["-u", user, "-P", password]
            if args.name:
                command, why = with_name(command, directory, args.name)
                if command is None:
                    print("0 " + why, flush=True)
                    return
            child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(directory, "log"), "w"), start_new_session=True)
            if not wait_listening(port, child):
                with open(os.path.join(directory, "log")) as f:
                    print("0 %s did not start: %s" % (program, f.read()[-500:].replace("\n", " ")), flush=True)
                return
        print(port, flush=True)
        held.wait_for_stdin_or(args.seconds)
    finally:
        if child is not None:
            try:
                os.killpg(child.pid, signal.SIGTERM)
                child.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except OSError:
                    pass
        shutil.rmtree(directory, ignore_errors=True)
        sys.stdout.flush()
        os._exit(0)


if __name__ == "__main__":
    main()
