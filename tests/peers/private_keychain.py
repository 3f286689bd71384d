#!/usr/bin/python3
"""A Secret Service of its own for a test: a private D-Bus session bus and
gnome-keyring's secrets component on it, its keyrings in a temporary directory,
unlocked with a throw-away password, so that nothing touches the user's keychain.

  private_keychain.py --serve       prints DBUS_SESSION_BUS_ADDRESS=... once the
                                    service answers, then runs until its standard
                                    input ends (or 10 minutes pass)
  private_keychain.py -- CMD ARG... runs CMD with the bus in its environment and
                                    exits with its status

Both stop the bus and the keyring daemon and remove the directory at the end.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

LIFETIME = 600


def start():
    top = tempfile.mkdtemp(prefix="tessaline-keychain-")
    env = dict(os.environ)
    env.update({
        "HOME": top,
        "XDG_DATA_HOME": os.path.join(top, "data"),
        "XDG_RUNTIME_DIR": os.path.join(top, "run"),
        "XDG_CONFIG_HOME": os.path.join(top, "config"),
    })
    for d in ("data", "run", "config"):
        os.makedirs(os.path.join(top, d), mode=0o700)
    env.pop("DISPLAY", None)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        raise SystemExit("private_keychain: dbus-daemon gave no address")
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    keyring.stdin.write(b"test keyring password")
    keyring.stdin.close()
    # Owned by our daemon, not started by D-Bus activation (which would start one
    # with a locked keyring): NameHasOwner activates nothing.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            "string:org.freedesktop.secrets"], env=env, capture_output=True, text=True)
        if "boolean true" in r.stdout:
            break
        time.sleep(0.05)
    else:
        stop(top, bus, keyring)
        raise SystemExit("private_keychain: gnome-keyring-daemon did not take the Secret Service name")
    return top, bus, keyring, env


def stop(top, bus, keyring):
    for p in (keyring, bus):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
    shutil.rmtree(top, ignore_errors=True)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--serve":
        top, bus, keyring, env = start()
        try:
            print("DBUS_SESSION_BUS_ADDRESS=" + env["DBUS_SESSION_BUS_ADDRESS"], flush=True)
            import select
            select.select([sys.stdin], [], [], LIFETIME)
        finally:
            stop(top, bus, keyring)
        return 0
    if len(sys.argv) >= 3 and sys.argv[1] == "--":
        top, bus, keyring, env = start()
        try:
            return subprocess.run(sys.argv[2:], env=env, timeout=LIFETIME).returncode
        finally:
            stop(top, bus, keyring)
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main())
