"""Headless Chromium as the tests run it: one page, one screenshot, no profile left."""

import os
import shutil
import subprocess
import sys


def screenshot(page, work, env=None, size=(900, 1000), required=True, budget_ms=10000):
    """Opens the file page as a user would and returns the path of a PNG of it.

    Without required, a browser that makes no screenshot in time is stopped and None
    is returned: for pages opened only to see what they call. budget_ms is the
    virtual time the page gets to load and paint (a page of many pictures needs more
    on a busy machine)."""
    shot = os.path.join(work, "shot.png")
    if os.path.exists(shot):
        os.remove(shot)
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        sys.exit("chromium is not installed")
    # Virtual time lets the screenshot wait until a srcdoc frame has painted.
    args = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--hide-scrollbars", "--run-all-compositor-stages-before-draw",
            "--user-data-dir=" + os.path.join(work, "profile"),
            "--window-size=%d,%d" % size, "--virtual-time-budget=%d" % budget_ms, "--screenshot=" + shot,
            "file://" + page]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    try:
        subprocess.run(args, capture_output=True, timeout=120 if required else 30, env=env)
    except subprocess.TimeoutExpired:
        if required:
            raise
    if not os.path.exists(shot):
        if not required:
            return None
        sys.exit("chromium made no screenshot")
    return shot


def screenshot_until(page, work, shows, env=None, attempts=6):
    """A screenshot of the page for which shows(path) is true, trying a few times.

    On a machine busy with other tests Chromium now and then shoots a srcdoc frame
    before it has painted anything (a blank frame, seen in full suite runs): a page
    that is right shows on a later try, one that is wrong on none. Returns the last
    screenshot and whether it showed."""
    for _ in range(attempts):
        shot = screenshot(page, work, env)
        if shows(shot):
            return shot, True
    return shot, False
