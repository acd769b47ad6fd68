"""Opens a page in headless Debian chromium and gives the DOM after its scripts ran, and what the
page wrote to the console (a page that works writes nothing there)."""

import os
import re
import shutil
import subprocess
import tempfile

CHROMIUM = shutil.which("chromium")


def open_page(url, timeout=60):
    """(DOM text, console lines) of url; chromium must exist (CHROMIUM)."""
    with tempfile.TemporaryDirectory(prefix="kivo-chromium-") as profile:
        argv = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0", "--dump-dom", url]
        # Chromium's own sandbox does not run as root.
        if os.geteuid() == 0:
            argv.insert(1, "--no-sandbox")
        done = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, check=False,
                              env=dict(os.environ, HOME=profile))
    if done.returncode != 0:
        raise RuntimeError("chromium failed (%d): %s" % (done.returncode, done.stderr))
    console = [line for line in done.stderr.splitlines() if re.search(r":CONSOLE[(:]", line)]
    return done.stdout, console
