#!/usr/bin/env bash
# A host's soak: worker threads sending photo mails to aiosmtpd on loopback for a
# while, then every mail that SendMail reported sent is looked for in what the
# server saved, read by Python's email: it must be there once, with its own text and
# its own photo byte for byte, and the outbox must be empty. Run by hand (it is no
# CI test):
#
#   bench/thread_soak.sh [SECONDS] [THREADS]      (default 60 seconds, 8 threads)
#
# It builds bench_thread_soak in build/release (TESSALINE_SOAK_BUILD names another
# build directory).
#
# Prints the program's counts and "soak: N mails checked, nothing lost".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
threads=${2:-8}
build=${TESSALINE_SOAK_BUILD:-$root/build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${TESSALINE_JOBS:-$(nproc)}" --target bench_thread_soak >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaline-soak-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/sink" "$work/photos"
cp -r "$build/bin/internet" "$work/app/"
# The server stops by itself a while after the soak should have ended.
exec 3> >(exec /usr/bin/python3 tests/peers/smtp_sink.py "$work/sink" $((seconds + 120)) >"$work/port")
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
CORVANE_HOME=$work/app CORVANE_PREFERENCES=$work/prefs.sqlite3 TMPDIR=$work \
  "$build/bin/bench_thread_soak" samples/photo.jpg "$port" "$work/photos" "$seconds" "$threads"
exec 3>&-

/usr/bin/python3 - "$work" <<'PY'
import glob, hashlib, json, os, subprocess, sys
work = sys.argv[1]
emls = sorted(glob.glob(os.path.join(work, "sink", "*.eml")))
views = json.loads(subprocess.run(["/usr/bin/python3", "tests/peers/mail_digests.py", *emls],
                                  check=True, capture_output=True).stdout)
by_subject = {}
for view in views:
    by_subject.setdefault(view["subject"], []).append(view)
problems = []
sent = [line.rstrip("\n").split("\t") for line in open(os.path.join(work, "photos", "manifest.tsv"))]
for subject, text, photo in sent:
    arrived = by_subject.get(subject, [])
    if len(arrived) != 1:
        problems.append(f"{subject}: arrived {len(arrived)} times")
        continue
    view = arrived[0]
    texts = "".join(view["texts"])
    if texts.count("Soak text ") != 1 or text not in texts:
        problems.append(f"{subject}: not its own text")
    md5 = hashlib.md5(open(photo, "rb").read()).hexdigest()
    if [i[1] for i in view["images"] if i[0] == "image/jpeg"] != [md5]:
        problems.append(f"{subject}: not its own photo")
if len(views) != len(sent):
    problems.append(f"{len(views)} mails arrived for {len(sent)} sent")
left = os.listdir(os.path.join(work, "app", "outbox")) if os.path.isdir(os.path.join(work, "app", "outbox")) else []
if left:
    problems.append(f"the outbox holds {len(left)} entries")
for p in problems[:20]:
    print("soak:", p)
print(f"soak: {len(sent)} mails checked, " + ("nothing lost" if not problems else f"{len(problems)} problems"))
sys.exit(1 if problems else 0)
PY
