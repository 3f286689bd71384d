#!/usr/bin/python3
"""photo_mail.py HOST PORT PHOTO TO FROM

Sends PHOTO as a photo mail from FROM to TO through the SMTP server HOST:PORT with
Tessaline's C interface (tessaline.h), through ctypes alone. The library is the file
that TESSALINE_LIBRARY names, otherwise the one installed with this script (in the
installation it belongs to), otherwise the one the system's loader finds. The server
is the one stored in the preference tree (CORVANE_PREFERENCES names its file): when
the tree holds another one, or none, HOST:PORT is stored first, without security or
login; a stored server that names a user takes its password from
TESSALINE_SMTP_PASSWORD. Exit status 0 when the server took the mail; otherwise the
reason is printed and the status is 1.
"""

import ctypes
import ctypes.util
import glob
import os
import sys

OK = 0
MAIL_PHOTO = 3


def find_library():
    named = os.environ.get("TESSALINE_LIBRARY")
    if named:
        return named
    # Installed: the script lies below the installation's prefix (share/...).
    here = os.path.dirname(os.path.abspath(__file__))
    while os.path.dirname(here) != here:
        here = os.path.dirname(here)
        for pattern in ("lib*/libtessaline.so.*", "lib/*/libtessaline.so.*", "bin/tessaline.dll"):
            found = sorted(glob.glob(os.path.join(here, pattern)))
            if found:
                return found[0]
    found = ctypes.util.find_library("tessaline")
    if not found:
        sys.exit("photo_mail: the Tessaline library is not found: set TESSALINE_LIBRARY to its file")
    return found


def load(path):
    """The library with the signatures of the functions used here, as tessaline.h has them."""
    lib = ctypes.CDLL(path)
    handle, text, status, u32 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_uint32
    signatures = {
        "tessaline_version": (text, []),
        "tessaline_status_name": (text, [status]),
        "tessaline_last_error": (text, [handle]),
        "tessaline_servers_new": (status, [ctypes.POINTER(handle)]),
        "tessaline_servers_free": (None, [handle]),
        "tessaline_servers_count": (u32, [handle]),
        "tessaline_servers_address": (text, [handle]),
        "tessaline_servers_port": (u32, [handle]),
        "tessaline_servers_user": (text, [handle]),
        "tessaline_servers_set": (status, [handle, text, u32, ctypes.c_double, text, text, text]),
        "tessaline_servers_set_password": (status, [handle, text]),
        "tessaline_servers_find": (status, [handle]),
        "tessaline_mail_new": (status, [ctypes.c_int, ctypes.POINTER(handle)]),
        "tessaline_mail_free": (None, [handle]),
        "tessaline_mail_set_template_id": (status, [handle, u32, ctypes.c_int]),
        "tessaline_mail_insert_default_photo": (status, [handle, text]),
        "tessaline_mail_set_body": (status, [handle, text]),
        "tessaline_mail_photo_file": (text, [handle]),
        "tessaline_mail_photo_display_size": (status, [handle, text, ctypes.POINTER(u32), ctypes.POINTER(u32)]),
        "tessaline_mail_update_placeholder": (status, [handle, u32, u32]),
        "tessaline_mail_set_to": (status, [handle, text]),
        "tessaline_mail_set_from": (status, [handle, text]),
        "tessaline_mail_set_subject": (status, [handle, text]),
        "tessaline_mail_send": (status, [handle, handle]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


class Failure(Exception):
    pass


def host_text(text):
    # The library takes texts in the host's text charset; UTF-8 unless the
    # "Text charset" setting names another (on Windows: the ANSI code page).
    return text.encode("mbcs" if os.name == "nt" else "utf-8")


def main(argv):
    if len(argv) != 6:
        print("usage: photo_mail.py HOST PORT PHOTO TO FROM", file=sys.stderr)
        return 1
    host, port_text, photo, to, sender = argv[1:]
    if not port_text.isdigit() or not 0 < int(port_text) < 65536:
        print("photo_mail: PORT must be a number from 1 to 65535, not '%s'" % port_text, file=sys.stderr)
        return 1
    port = int(port_text)
    lib = load(find_library())

    def check(status, what, handle):
        if status != OK:
            raise Failure("%s: %s (%s)" % (what, lib.tessaline_last_error(handle).decode(errors="replace"),
                                           lib.tessaline_status_name(status).decode()))

    servers = ctypes.c_void_p()
    mail = ctypes.c_void_p()
    try:
        check(lib.tessaline_servers_new(ctypes.byref(servers)), "no server", None)
        if (lib.tessaline_servers_count(servers) == 0 or lib.tessaline_servers_address(servers) != host_text(host)
                or lib.tessaline_servers_port(servers) != port):
            check(lib.tessaline_servers_set(servers, host_text(host), port, 1.0, b"", b"", b""), "no server", servers)
            # A list reads the tree when it is made: the next one has the new server.
            lib.tessaline_servers_free(servers)
            servers = ctypes.c_void_p()
            check(lib.tessaline_servers_new(ctypes.byref(servers)), "no server", None)
        if lib.tessaline_servers_user(servers):
            password = host_text(os.environ.get("TESSALINE_SMTP_PASSWORD", ""))
            check(lib.tessaline_servers_set_password(servers, password), "no server", servers)
        check(lib.tessaline_servers_find(servers), "no server", servers)

        check(lib.tessaline_mail_new(MAIL_PHOTO, ctypes.byref(mail)), "no mail", None)
        made = "the mail cannot be made"
        check(lib.tessaline_mail_set_template_id(mail, 1, 1), made, mail)
        check(lib.tessaline_mail_insert_default_photo(mail, host_text(photo)), made, mail)
        check(lib.tessaline_mail_set_body(mail, b"A photo for you, sent with Tessaline."), made, mail)
        # After the text: starting the text writes the configured placeholder size.
        width, height = ctypes.c_uint32(), ctypes.c_uint32()
        check(lib.tessaline_mail_photo_display_size(mail, lib.tessaline_mail_photo_file(mail), ctypes.byref(width),
                                                    ctypes.byref(height)), made, mail)
        check(lib.tessaline_mail_update_placeholder(mail, width, height), made, mail)
        check(lib.tessaline_mail_set_to(mail, host_text(to)), made, mail)
        check(lib.tessaline_mail_set_from(mail, host_text(sender)), made, mail)
        check(lib.tessaline_mail_set_subject(mail, b"A photo"), made, mail)
        check(lib.tessaline_mail_send(mail, servers), "not sent", mail)
        print("photo_mail: sent to %s" % to)
        return 0
    except Failure as failure:
        print("photo_mail: %s" % failure, file=sys.stderr)
        return 1
    finally:
        # Freeing the last mail deletes its working files.
        lib.tessaline_mail_free(mail)
        lib.tessaline_servers_free(servers)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
