# The peer of bench_session in bench/run.sh: Python's smtplib sends COUNT mails of
# the message in MESSAGE over one connection; prints the nanoseconds from connect
# to QUIT.
#
#   python3 smtplib_session.py PORT COUNT MESSAGE.eml
import smtplib
import sys
import time

port, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
with open(path, "rb") as f:
    message = f.read()
start = time.monotonic_ns()
with smtplib.SMTP("127.0.0.1", port) as smtp:
    for _ in range(count):
        smtp.sendmail("me@example.org", ["ann@example.org"], message)
print(time.monotonic_ns() - start)
