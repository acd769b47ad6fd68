#!/usr/bin/env python3
"""The measurements of bench/run, side by side in one run. Runs inside tests/sandbox/run: the
updates write /var/log, /var/lock and /var/tmp, which are the sandbox's own there.

Every row times whole processes (start to exit) of the library's launcher and of its reference,
alternating them round by round, and reports the medians."""

import argparse
import fcntl
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOG_DIR = "/var/log"
LOCK_FILE = "/var/lock/kivo.tmp"
TMPFS_DIR = "/var/tmp/kivo-bench"
NO_OP_PACKAGE = "#!/bin/sh\nexit 0\n"


class Failed(Exception):
    pass


def spawn(argv, stdout="/dev/null", timeout=None):
    """Runs argv to its end; returns (seconds, peak RSS in KiB, exit status, standard output)."""
    read_end = None
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
    if stdout is None:
        read_end, write_end = os.pipe()
        actions += [(os.POSIX_SPAWN_DUP2, write_end, 1), (os.POSIX_SPAWN_CLOSE, write_end),
                    (os.POSIX_SPAWN_CLOSE, read_end)]
    else:
        actions.append((os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    output = b""
    if read_end is not None:
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            output = pipe.read()
    # The wait blocks, so the end is seen at once (polling would round every time up to its step);
    # a timer kills a process that runs past the time-out. The process is reaped only after the
    # timer is stopped, so its id cannot have gone to another process when the timer fires.
    killer = None
    if timeout is not None:
        killer = threading.Timer(max(0.0, start + timeout - time.perf_counter()), os.kill, (pid, 9))
        killer.start()
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    elapsed = time.perf_counter() - start
    if killer is not None:
        killer.cancel()
        killer.join()
    _, status, usage = os.wait4(pid, 0)
    if killer is not None and os.WIFSIGNALED(status) and os.WTERMSIG(status) == 9 and elapsed >= timeout:
        return None, None, None, output
    return elapsed, usage.ru_maxrss, os.waitstatus_to_exitcode(status), output.decode(errors="replace")


def medians(cases, rounds, timeout=None):
    """cases: name -> function returning (seconds, peak KiB). Alternates them round by round.
    A case that exceeds the time-out is not run again; its median is then None."""
    times = {name: [] for name in cases}
    peaks = {name: [] for name in cases}
    timed_out = set()
    for _ in range(rounds):
        for name, run in cases.items():
            if name in timed_out:
                continue
            seconds, peak = run(timeout)
            if seconds is None:
                timed_out.add(name)
                continue
            times[name].append(seconds)
            peaks[name].append(peak)
    return ({n: (statistics.median(t) if n not in timed_out else None) for n, t in times.items()},
            {n: (statistics.median(p) if p else None) for n, p in peaks.items()})


def clear_directory(path):
    for name in os.listdir(path):
        full = os.path.join(path, name)
        if os.path.isdir(full) and not os.path.islink(full):
            shutil.rmtree(full)
        else:
            os.unlink(full)


def write_bundle(directory, count, same_file=False):
    """A bundle of count no-op self-contained packages P000001.BIN ... in directory."""
    os.makedirs(directory, exist_ok=True)
    contents = []
    first = None
    for i in range(1, count + 1):
        name = "P%06d.BIN" % i
        path = os.path.join(directory, name)
        if same_file and first is not None:
            os.link(first, path)
        else:
            with open(path, "w") as out:
                out.write(NO_OP_PACKAGE)
            os.chmod(path, 0o755)
            first = path
        contents.append('<Package releaseID="R%06d" path="%s" packageType="LWXP"/>' % (i, name))
    with open(os.path.join(directory, "bundle.xml"), "w") as out:
        out.write('<?xml version="1.0"?>\n<SoftwareBundle><Contents>%s</Contents></SoftwareBundle>\n'
                  % "".join(contents))


def write_log_package(directory, log):
    """A bundle of one self-contained package that writes the file log as its output."""
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, "LOG.BIN")
    with open(path, "w") as out:
        out.write('#!/bin/sh\nexec cat "%s"\n' % log)
    os.chmod(path, 0o755)
    with open(os.path.join(directory, "bundle.xml"), "w") as out:
        out.write('<?xml version="1.0"?>\n<SoftwareBundle><Contents><Package releaseID="RLOG" path="LOG.BIN" '
                  'packageType="LWXP"/></Contents></SoftwareBundle>\n')


class Bench:
    def __init__(self, args):
        self.args = args
        self.runkivo = os.path.join(args.build, "bin", "runkivo")
        self.tool = os.path.join(args.build, "bin", "kivo_bench_tool")
        self.bare = os.path.join(args.build, "bin", "kivo_bench_bare_start")
        self.sh = shutil.which("sh")
        self.xmllint = shutil.which("xmllint")
        self.iconv = shutil.which("iconv")
        self.rows = []

    def kivo(self, *parameters, check=True, timeout=None):
        seconds, peak, code, _ = spawn([self.runkivo, "kivo"] + list(parameters), timeout=timeout)
        if check and seconds is not None and code != 0:
            raise Failed("runkivo %s ended with %s" % (" ".join(parameters), code))
        return seconds, peak

    def row(self, what, kivo, reference, ratio, target, met, note=""):
        self.rows.append((what, kivo, reference, ratio, target, met, note))

    # -- updates ------------------------------------------------------------------------------

    def update_cases(self, bundle, log_dir):
        floor_out = os.path.join(log_dir, "floor.log")
        loop = 'for f in "$1"/*.BIN; do "$f" -q > "$2" 2>&1; done'

        def update(timeout):
            clear_directory(LOG_DIR)
            return self.kivo("zetcmd=update", "bundlepath=" + bundle, "bundle=bundle.xml",
                             "zetusrinfo=bench", timeout=timeout)

        def floor(timeout):
            seconds, peak, _, _ = spawn([self.sh, "-c", loop, "sh", bundle, floor_out], timeout=timeout)
            return seconds, peak

        def replaces(timeout):
            # Two durable replacements of a small file per package, as an update log needs.
            count = 2 * len([n for n in os.listdir(bundle) if n.endswith(".BIN")])
            target = os.path.join(log_dir, "replace.xml")
            temporary = target + ".tmp"
            data = b"x" * 1024
            start = time.perf_counter()
            directory = os.open(log_dir, os.O_RDONLY | os.O_DIRECTORY)
            try:
                for _ in range(count):
                    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.write(fd, data)
                    os.fsync(fd)
                    os.close(fd)
                    os.rename(temporary, target)
                    os.fsync(directory)
            finally:
                os.close(directory)
            return time.perf_counter() - start, 0

        return update, floor, replaces

    def updates(self, where, root, sizes):
        times = {}
        for count in sizes:
            bundle = os.path.join(root, "bundle%d" % count)
            write_bundle(bundle, count)
            update, floor, replaces = self.update_cases(bundle, LOG_DIR)
            cases = {"kivo": update, "floor": floor}
            if where == "disk":
                cases["replaces"] = replaces
            t, _ = medians(cases, self.args.rounds)
            times[count] = t
            self.row("update N=%d, %s" % (count, where), t["kivo"], t["floor"],
                     t["kivo"] / t["floor"], *self.target_update(where, count, t["kivo"] / t["floor"]))
            if where == "disk":
                both = t["floor"] + t["replaces"]
                ratio = t["kivo"] / both
                limit = 2 if count >= 1000 else 1.5
                self.row("update N=%d, disk, vs floor + 2N durable replaces" % count, t["kivo"], both, ratio,
                         "<= %g" % limit, ratio <= limit, "2N replaces alone: %.3f s" % t["replaces"])
        return times

    @staticmethod
    def target_update(where, count, ratio):
        if where == "tmpfs" and count == 200:
            return "<= 1.3", ratio <= 1.3
        if where == "tmpfs" and count == 1000:
            return "<= 1.5", ratio <= 1.5
        return "", None

    def growth(self, times, small, large):
        if small not in times or large not in times:
            return
        kivo = times[large]["kivo"] / times[small]["kivo"]
        floor = times[large]["floor"] / times[small]["floor"]
        applies = (small, large) == (200, 1000)
        self.row("growth N=%d -> %d, tmpfs (linear: x%g)" % (small, large, large / small), "x%.2f" % kivo,
                 "x%.2f" % floor, kivo / floor, "kivo <= 6" if applies else "", (kivo <= 6) if applies else None,
                 "growth of kivo and of the floor")

    # -- progress and validate ----------------------------------------------------------------

    def progress(self, count):
        bundle = os.path.join(TMPFS_DIR, "bundle%d" % count)
        if not os.path.exists(os.path.join(bundle, "bundle.xml")):
            write_bundle(bundle, count)
        clear_directory(LOG_DIR)
        self.kivo("zetcmd=update", "bundlepath=" + bundle, "bundle=bundle.xml", "zetusrinfo=bench",
                  "updateid=bench-progress")
        with open(os.path.join(LOG_DIR, "bench-progress.xml")) as stored:
            text = stored.read()
        # The same log as it reads while its last package runs.
        text = text.replace("<Bundle ", '<Bundle stable="false" ', 1)
        text = text.replace("</BundleLog>", '<Progress value="99"/></BundleLog>', 1)
        running = os.path.join(LOG_DIR, "BAUpdate.xml")
        with open(running, "w") as out:
            out.write(text)
        lock = os.open(LOCK_FILE, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            # Held by this process, so the log reads as the one of a running update.
            fcntl.lockf(lock, fcntl.LOCK_EX)
            t, _ = medians({"kivo": lambda timeout: self.kivo("zetcmd=progress", check=False),
                            "xmllint": lambda timeout: spawn([self.xmllint, "--noout", running])[:2]},
                           self.args.rounds)
        finally:
            os.close(lock)
        if not os.path.exists(running):
            raise Failed("progress removed the running log")
        ratio = t["kivo"] / t["xmllint"]
        self.row("progress, running log of %d entries (%d KiB), vs xmllint" % (count, len(text) // 1024),
                 t["kivo"], t["xmllint"], ratio, "<= 1.5", ratio <= 1.5)

    def validate(self, count, timeout):
        bundle = os.path.join(TMPFS_DIR, "validate%d" % count)
        write_bundle(bundle, count, same_file=True)
        definition = os.path.join(bundle, "bundle.xml")
        t, _ = medians({"kivo": lambda timeout: self.kivo("zetcmd=validate", "bundlepath=" + bundle,
                                                         "bundle=bundle.xml", "zetusrinfo=bench",
                                                         timeout=timeout),
                        "xmllint": lambda timeout: spawn([self.xmllint, "--noout", definition])[:2]},
                       self.args.rounds, timeout)
        shutil.rmtree(bundle)
        what = "validate, bundle of %d packages, vs xmllint" % count
        if t["kivo"] is None:
            self.row(what, None, t["xmllint"], None, "<= 3", False, "no answer within %d s" % timeout)
            return
        ratio = t["kivo"] / t["xmllint"]
        met = ratio <= 3 and (count < 50000 or t["kivo"] < 1)
        self.row(what, t["kivo"], t["xmllint"], ratio, "<= 3" + (", < 1 s" if count >= 50000 else ""), met)

    # -- capture and spawn --------------------------------------------------------------------

    def capture(self, mib):
        for kind, source in (("utf16", "UTF-16"), ("text", "UTF-8")):
            log = os.path.join(TMPFS_DIR, "capture-%s.log" % kind)
            subprocess.run([self.tool, "write-log", log, str(mib), kind], check=True)
            size_kib = os.path.getsize(log) / 1024
            t, peak = medians({"kivo": lambda timeout: spawn([self.tool, "capture", log])[:2],
                               "iconv": lambda timeout: spawn([self.iconv, "-f", source, "-t", "UTF-8", log])[:2]},
                              self.args.rounds)
            os.unlink(log)
            ratio = t["kivo"] / t["iconv"]
            memory = peak["kivo"] / size_kib
            label = "UTF-16LE" if kind == "utf16" else "UTF-8"
            self.row("capture %d MiB %s, vs iconv" % (mib, label), t["kivo"], t["iconv"], ratio, "<= 4",
                     ratio <= 4)
            self.row("capture %d MiB %s, peak RSS / log size" % (mib, label), None, None, memory, "<= 3",
                     memory <= 3, "peak %.0f MiB; iconv %.0f MiB" % (peak["kivo"] / 1024, peak["iconv"] / 1024))

    def big_log_bundle(self, kind, mib):
        """The log of mib MiB ("text" or "utf16") in TMPFS_DIR and a bundle of one package that writes
        it; returns both paths."""
        log = os.path.join(TMPFS_DIR, "big-%s.log" % kind)
        subprocess.run([self.tool, "write-log", log, str(mib), kind], check=True)
        bundle = os.path.join(TMPFS_DIR, "big-%s" % kind)
        write_log_package(bundle, log)
        return log, bundle

    def big_log(self, mib):
        """An update of one package whose log is mib MiB, whole runkivo process, against iconv of the
        same log; peak RSS of the runkivo process against the log's size."""
        for kind, source in (("text", "UTF-8"), ("utf16", "UTF-16")):
            label = "UTF-8" if kind == "text" else "UTF-16LE"
            log, bundle = self.big_log_bundle(kind, mib)
            answer = os.path.join(TMPFS_DIR, "big-answer.xml")
            converted = os.path.join(TMPFS_DIR, "big-iconv.txt")

            def update(timeout):
                clear_directory(LOG_DIR)
                seconds, peak, code, _ = spawn([self.runkivo, "kivo", "zetcmd=update", "bundlepath=" + bundle,
                                                "bundle=bundle.xml", "zetusrinfo=bench", "updateid=bench-big"],
                                               stdout=answer, timeout=timeout)
                if seconds is not None and code != 0:
                    raise Failed("runkivo update of the %d MiB log ended with %s" % (mib, code))
                return seconds, peak

            def iconv(timeout):
                return spawn([self.iconv, "-f", source, "-t", "UTF-8", log], stdout=converted,
                             timeout=timeout)[:2]

            t, peak = medians({"kivo": update, "iconv": iconv}, self.args.rounds)
            clear_directory(LOG_DIR)
            size_kib = os.path.getsize(log) / 1024
            for name in (log, answer, converted):
                os.unlink(name)
            shutil.rmtree(bundle)
            ratio = t["kivo"] / t["iconv"]
            memory = peak["kivo"] / size_kib
            limit = 3 if kind == "text" else 2
            self.row("update, one package, %d MiB %s log, vs iconv" % (mib, label), t["kivo"], t["iconv"],
                     ratio, "<= 4", ratio <= 4)
            self.row("update, one package, %d MiB %s log, peak RSS / log" % (mib, label), None, None, memory,
                     "<= %d" % limit, memory <= limit, "peak %.0f MiB" % (peak["kivo"] / 1024))

    def signed(self, count):
        """An update of count signed packages, whose signature check is made, against the same
        update of the same packages unsigned."""
        work = os.path.join(TMPFS_DIR, "signed")
        os.makedirs(work, exist_ok=True)
        key = os.path.join(work, "signer.key")
        certificate = os.path.join(work, "signer.pem")
        template = os.path.join(work, "signer.template")
        with open(template, "w") as out:
            out.write('cn = "kivo bench signer"\nserial = 1\nexpiration_days = 30\nsigning_key\n')
        subprocess.run(["certtool", "--generate-privkey", "--key-type=ecdsa", "--outfile", key],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["certtool", "--generate-self-signed", "--load-privkey", key, "--template", template,
                        "--outfile", certificate], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        trust = "/etc/kivo/trust.d"
        os.makedirs(trust, mode=0o755, exist_ok=True)
        shutil.copy(certificate, os.path.join(trust, "bench-signer.pem"))
        os.chmod(os.path.join(trust, "bench-signer.pem"), 0o644)
        plain = os.path.join(work, "plain")
        signed = os.path.join(work, "signed")
        write_bundle(plain, count)
        write_bundle(signed, count)
        subprocess.run([os.path.join(ROOT, "scripts", "sign-bundle"), signed, certificate, key, "--id", "bench",
                        "--version", "1"], check=True, stdout=subprocess.DEVNULL)
        cases = {}
        for name, bundle in (("signed", signed), ("plain", plain)):
            def update(timeout, bundle=bundle):
                clear_directory(LOG_DIR)
                return self.kivo("zetcmd=update", "bundlepath=" + bundle, "bundle=bundle.xml", "zetusrinfo=bench",
                                 timeout=timeout)
            cases[name] = update
        t, _ = medians(cases, self.args.rounds)
        shutil.rmtree(work)
        os.unlink(os.path.join(trust, "bench-signer.pem"))
        ratio = t["signed"] / t["plain"]
        self.row("update N=%d signed (signature checked), vs unsigned" % count, t["signed"], t["plain"], ratio,
                 "<= 1.1", ratio <= 1.1, "the check costs %.1f ms" % ((t["signed"] - t["plain"]) * 1000))

    def digests(self, mib):
        """SHA-256 of what an update of one package with a mib MiB log leaves: the kept log, the copy
        for the caller, the history entry and the answer, with the time stamps blanked. Equal digests
        before and after a change show the same bytes."""
        import hashlib
        import re
        stamp = re.compile(rb'dateTime="[^"]*"')
        history = "/var/lib/kivo/history"
        for kind in ("text", "utf16"):
            log, bundle = self.big_log_bundle(kind, mib)
            answer = os.path.join(TMPFS_DIR, "big-answer.xml")
            target = os.path.join(TMPFS_DIR, "big-target.xml")
            clear_directory(LOG_DIR)
            if os.path.isdir(history):
                clear_directory(history)
            _, _, code, _ = spawn([self.runkivo, "kivo", "zetcmd=update", "bundlepath=" + bundle, "bundle=bundle.xml",
                                   "zetusrinfo=bench", "updateid=bench-big", "logtarget=" + target], stdout=answer)
            entries = sorted(os.listdir(history)) if os.path.isdir(history) else []
            files = [("kept log", os.path.join(LOG_DIR, "bench-big.xml")), ("caller copy", target),
                     ("history", os.path.join(history, entries[-1]) if entries else "-"), ("answer", answer)]
            for what, path in files:
                if not os.path.exists(path):
                    print("%s %d MiB %s: missing" % (kind, mib, what))
                    continue
                with open(path, "rb") as f:
                    data = stamp.sub(b'dateTime=""', f.read())
                print("%-5s %d MiB %-11s %s %d bytes" % (kind, mib, what, hashlib.sha256(data).hexdigest(),
                                                        len(data)))
            print("%-5s %d MiB exit status %s" % (kind, mib, code))
            for name in (log, answer, target):
                if os.path.exists(name):
                    os.unlink(name)
            shutil.rmtree(bundle)
            clear_directory(LOG_DIR)

    def start(self):
        """runkivo's start and one call that loads nothing else: capabilities, against a program that
        only loads libxml2."""
        t, _ = medians({"kivo": lambda timeout: self.kivo("zetcmd=capabilities"),
                        "bare": lambda timeout: spawn([self.bare])[:2]}, self.args.rounds * 4)
        self.row("start, runkivo capabilities, vs a program loading libxml2", t["kivo"], t["bare"],
                 t["kivo"] / t["bare"], "", None)

    def spawn_cost(self, mib, count):
        def per_spawn(resident):
            def run(timeout):
                _, _, code, output = spawn([self.tool, "spawn", str(resident), str(count)], stdout=None)
                if code != 0:
                    raise Failed("kivo_bench_tool spawn ended with %s" % code)
                return float(output) / 1e6, 0
            return run

        t, _ = medians({"host": per_spawn(mib), "small": per_spawn(0)}, self.args.rounds)
        self.row("package start, host with %d MiB resident, vs none" % mib, "%.0f us" % (t["host"] * 1e6),
                 "%.0f us" % (t["small"] * 1e6), t["host"] / t["small"], "", None, "per start of /bin/true")

    # -- output -------------------------------------------------------------------------------

    def table(self):
        def seconds(value):
            if isinstance(value, str):
                return value
            if value is None:
                return "-"
            return "%.4f" % value if value < 10 else "%.1f" % value

        header = ("measurement", "kivo s", "reference s", "ratio", "target", "met")
        lines = []
        for what, kivo, reference, ratio, target, met, note in self.rows:
            lines.append((what, seconds(kivo), seconds(reference), "-" if ratio is None else "%.2f" % ratio,
                          target, "" if met is None else ("yes" if met else "NO"), note))
        widths = [max(len(header[i]), *(len(line[i]) for line in lines)) for i in range(6)]
        out = ["| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " | note |",
               "|" + "|".join("-" * (w + 2) for w in widths) + "|------|"]
        for line in lines:
            out.append("| " + " | ".join(c.ljust(w) for c, w in zip(line, widths)) + " | " + line[6] + " |")
        return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--disk", required=True, help="a directory on the machine's disk")
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--digests", type=int, default=0, metavar="MIB",
                        help="print digests of what an update with a log of MIB MiB leaves, measure nothing")
    parser.add_argument("--only", default="",
                        help="comma-separated: start,update,disk,progress,validate,signed,biglog,capture,spawn")
    args = parser.parse_args()
    if os.environ.get("KIVO_SANDBOX") != "1":
        sys.exit("bench/measure.py: run through bench/run, inside the sandbox")
    os.environ["KIVO_SKIP_REBOOT"] = "1"
    for name in ("KIVO_LOGLEVEL", "KIVO_LOGTARGET"):
        os.environ.pop(name, None)

    bench = Bench(args)
    sizes = [20, 200] if args.short else [20, 200, 1000]
    os.makedirs(TMPFS_DIR, exist_ok=True)
    only = set(filter(None, args.only.split(",")))

    def wanted(name):
        return not only or name in only

    if args.digests:
        bench.digests(args.digests)
        return

    try:
        if wanted("start"):
            bench.start()
        if wanted("update"):
            times = bench.updates("tmpfs", TMPFS_DIR, sizes)
            bench.growth(times, 20, 200) if args.short else bench.growth(times, 200, 1000)
        if wanted("disk"):
            disk_log = os.path.join(args.disk, "log")
            os.makedirs(disk_log, exist_ok=True)
            subprocess.run(["mount", "--bind", disk_log, LOG_DIR], check=True)
            try:
                bench.updates("disk", args.disk, sizes[1:])
            finally:
                clear_directory(LOG_DIR)
                subprocess.run(["umount", LOG_DIR], check=True)
        if wanted("progress"):
            bench.progress(1000)
        if wanted("validate"):
            bench.validate(1000, 60)
            if not args.short:
                bench.validate(50000, 60)
        if wanted("signed"):
            bench.signed(200)
        if wanted("biglog"):
            for mib in (64,) if args.short else (64, 256):
                bench.big_log(mib)
        if wanted("capture"):
            bench.capture(8 if args.short else 64)
        if wanted("spawn"):
            bench.spawn_cost(512 if args.short else 4096, 20)
    except Failed as error:
        print(bench.table())
        sys.exit("bench/measure.py: %s" % error)
    print(bench.table())


if __name__ == "__main__":
    main()
