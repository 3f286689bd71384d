#!/usr/bin/python3
"""A strict Postfix of its own for one test run: private configuration and queue in
DIR, listening on 127.0.0.1:PORT only, delivering mail for tessaline.test to Maildirs
under DIR/mail and nothing anywhere else.

    strict_postfix.py start DIR PORT [--no-smtputf8]
                                       configures, starts, waits until it listens
    strict_postfix.py stop DIR         stops it (also kills a master left behind), removes DIR
    strict_postfix.py watch DIR SECS   stops it after SECS or once DIR is gone (start runs it)

The receiving rules are the ones real servers use to turn mail away: a HELO is
required and must be a valid, fully-qualified name or an address literal, envelope
addresses must be RFC 821 ones, and a bare LF in the data is refused, for loopback
clients too. It offers SMTPUTF8 (RFC 6531) unless --no-smtputf8 is given, and also
takes mail for anna and josé at exämple.org (xn--exmple-cua.org), delivered to the
Maildirs exmple-anna and exmple-jose. Needs root (Postfix drops to its own users). Prints the reason and exits
2 when Postfix cannot run here (not root, not installed), 1 when it fails to start.
"""

import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import time

DOMAIN = "tessaline.test"
MAILBOXES = ["anna", "joerg", "zoe", "taro", "ben"]
IDN_DOMAIN = "xn--exmple-cua.org"
IDN_MAILBOXES = {"anna": "exmple-anna", "jos\u00e9": "exmple-jose"}


def main_cf(d, port, smtputf8=True):
    nobody = pwd.getpwnam("nobody")
    return f"""
compatibility_level = 3.6
config_directory = {d}/etc
queue_directory = {d}/spool
data_directory = {d}/data
maillog_file = {d}/maillog
maillog_file_prefixes = {d}
mail_owner = postfix
setgid_group = postdrop
myhostname = mx.{DOMAIN}
mydomain = {DOMAIN}
myorigin = {DOMAIN}
mydestination =
inet_interfaces = loopback-only
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
disable_dns_lookups = yes
smtp_host_lookup = native
default_transport = error:no mail leaves this test server
relay_transport = error:no mail leaves this test server
alias_maps =
alias_database =
virtual_mailbox_domains = {DOMAIN}, {IDN_DOMAIN}
smtputf8_enable = {"yes" if smtputf8 else "no"}
virtual_mailbox_base = {d}/mail
virtual_mailbox_maps = texthash:{d}/etc/vmailbox
virtual_minimum_uid = 1
virtual_uid_maps = static:{nobody.pw_uid}
virtual_gid_maps = static:{nobody.pw_gid}
smtpd_helo_required = yes
smtpd_helo_restrictions = reject_invalid_helo_hostname, reject_non_fqdn_helo_hostname
smtpd_relay_restrictions = reject_unauth_destination
smtpd_recipient_restrictions = reject_non_fqdn_recipient, reject_non_fqdn_sender
strict_rfc821_envelopes = yes
smtpd_forbid_bare_newline = reject
smtpd_forbid_bare_newline_exclusions =
message_size_limit = 52428800
virtual_mailbox_limit = 0
smtpd_client_restrictions =
biff = no
"""


def master_cf(port):
    return f"""
127.0.0.1:{port} inet n - n - - smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
lmtp      unix  -       -       n       -       -       lmtp
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
"""


def postfix(d, *args):
    return subprocess.run(["/usr/sbin/postfix", "-c", d + "/etc", *args], capture_output=True, text=True,
                          timeout=60)


def start(d, port, smtputf8=True):
    if os.geteuid() != 0:
        print("not root: Postfix needs root to start")
        return 2
    if not os.path.exists("/usr/sbin/postfix"):
        print("Postfix is not installed (Debian package postfix)")
        return 2
    nobody = pwd.getpwnam("nobody")
    for sub in ("etc", "spool", "data", "mail"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    os.chmod(d, 0o755)
    postfix_user = pwd.getpwnam("postfix")
    os.chown(os.path.join(d, "data"), postfix_user.pw_uid, postfix_user.pw_gid)
    os.chown(os.path.join(d, "mail"), nobody.pw_uid, nobody.pw_gid)
    with open(os.path.join(d, "etc", "main.cf"), "w") as f:
        f.write(main_cf(d, port, smtputf8))
    with open(os.path.join(d, "etc", "master.cf"), "w") as f:
        f.write(master_cf(port))
    with open(os.path.join(d, "etc", "vmailbox"), "w", encoding="utf-8") as f:
        for box in MAILBOXES:
            f.write(f"{box}@{DOMAIN} {box}/\n")
        for box, maildir in IDN_MAILBOXES.items():
            f.write(f"{box}@{IDN_DOMAIN} {maildir}/\n")
    for name in ("dynamicmaps.cf", "postfix-files"):
        shutil.copy(os.path.join("/etc/postfix", name), os.path.join(d, "etc", name))
    for name in ("dynamicmaps.cf.d", "postfix-files.d"):
        if os.path.isdir(os.path.join("/etc/postfix", name)):
            shutil.copytree(os.path.join("/etc/postfix", name), os.path.join(d, "etc", name), dirs_exist_ok=True)
    r = postfix(d, "start")
    if r.returncode != 0:
        print("postfix start failed: " + r.stdout + r.stderr)
        return 1
    # A test that dies leaves no Postfix behind: a watcher stops it after ten
    # minutes at most, or as soon as its directory is gone.
    subprocess.Popen([sys.executable, os.path.abspath(__file__), "watch", d, "600"], start_new_session=True,
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 20
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return 0
        except OSError:
            time.sleep(0.1)
    print("postfix did not listen on port %d" % port)
    stop(d)
    return 1


def stop(d):
    postfix(d, "stop")
    pid_file = os.path.join(d, "spool", "pid", "master.pid")
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGKILL)
    except (OSError, ValueError):
        pass
    return 0


def watch(d, seconds):
    end = time.time() + seconds
    while time.time() < end and os.path.exists(os.path.join(d, "etc", "main.cf")):
        time.sleep(1)
    if os.path.exists(os.path.join(d, "spool", "pid", "master.pid")):
        stop(d)
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "watch":
        return watch(os.path.abspath(sys.argv[2]), int(sys.argv[3]))
    if len(sys.argv) in (4, 5) and sys.argv[1] == "start" and sys.argv[4:] in ([], ["--no-smtputf8"]):
        return start(os.path.abspath(sys.argv[2]), int(sys.argv[3]), smtputf8=len(sys.argv) == 4)
    if len(sys.argv) == 3 and sys.argv[1] == "stop":
        d = os.path.abspath(sys.argv[2])
        stop(d)
        # The queue holds Unix sockets, which a Windows test program under wine
        # cannot remove (its remove_all hung on them), so the Linux side does.
        shutil.rmtree(d, ignore_errors=True)
        return 0
    print(__doc__, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
