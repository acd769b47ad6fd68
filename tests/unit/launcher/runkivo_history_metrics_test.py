#!/usr/bin/python3
"""The history and the metrics of finished updates, with the real library and runkivo inside
tests/sandbox/run: `runkivo history --json` is accepted by the shipped schema and agrees with the
plain listing, and the metrics file that kivo.conf's metrics-dir asks for is read back by the
Prometheus client library's own parser of the text format.

usage: runkivo_history_metrics_test.py RUNKIVO HISTORY-SCHEMA ANSWER-SCHEMA
"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import jsonschema
    from prometheus_client.parser import text_string_to_metric_families
    from bundle_fixture import write_bundle
except ImportError as missing:
    print(f"not installed, skipping: {missing.name} (scripts/prerequisites --tests installs it)",
          file=sys.stderr)
    sys.exit(77)

RUNKIVO, HISTORY_SCHEMA, ANSWER_SCHEMA = sys.argv[1:4]
HISTORY = "/var/lib/kivo/history"
CONFIG = "/etc/kivo/kivo.conf"
SKIP_REBOOT = dict(os.environ, KIVO_SKIP_REBOOT="1")


def runkivo(*argv, env=None):
    done = subprocess.run([RUNKIVO, *argv], capture_output=True, timeout=120, env=env)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def history_validator():
    """The history schema, whose logs refer to the answer schema by its $id."""
    with open(HISTORY_SCHEMA, encoding="utf-8") as history, open(ANSWER_SCHEMA, encoding="utf-8") as answer:
        history, answer = json.load(history), json.load(answer)
    try:
        from referencing import Registry, Resource
        registry = Registry().with_resource(answer["$id"], Resource.from_contents(answer))
        return jsonschema.Draft202012Validator(history, registry=registry)
    except ImportError:
        resolver = jsonschema.RefResolver.from_schema(history, store={answer["$id"]: answer})
        return jsonschema.Draft202012Validator(history, resolver=resolver)


class HistoryAndMetricsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("KIVO_SANDBOX") != "1":
            raise RuntimeError("must run under tests/sandbox/run")
        cls.validator = history_validator()

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory(prefix="history-metrics-")
        self.addCleanup(self.temp.cleanup)
        shutil.rmtree(HISTORY, ignore_errors=True)
        self.addCleanup(lambda: os.path.exists(CONFIG) and os.unlink(CONFIG))
        self.metrics = os.path.join(self.temp.name, "textfile")
        os.mkdir(self.metrics)
        self.bundles = 0

    def bundle(self, *codes):
        """A fresh bundle of packages P1, P2, ... that exit with codes."""
        self.bundles += 1
        return write_bundle(os.path.join(self.temp.name, f"bundle{self.bundles}"), codes)

    def configure(self, text):
        os.makedirs(os.path.dirname(CONFIG), exist_ok=True)
        with open(CONFIG, "w", encoding="utf-8") as config:
            config.write(text)
        os.chmod(CONFIG, 0o644)

    def update(self, *parameters, env=None):
        code, text = runkivo("--json", "kivo", "zetcmd=update", *parameters, env=env)
        return code, json.loads(text)

    def read_metrics(self):
        """{name: (labels, value)} of kivo.prom, as Prometheus's parser reads it."""
        with open(os.path.join(self.metrics, "kivo.prom"), encoding="utf-8") as prom:
            families = list(text_string_to_metric_families(prom.read()))
        metrics = {}
        for family in families:
            self.assertEqual("gauge", family.type, family.name)
            self.assertTrue(family.documentation, family.name)
            self.assertEqual(1, len(family.samples), family.name)
            sample = family.samples[0]
            self.assertIsNone(sample.timestamp, family.name)
            metrics[sample.name] = (sample.labels, sample.value)
        return metrics

    def test_history_json_is_the_listing_as_the_schema_describes_it(self):
        code, text = runkivo("history", "--json")
        self.assertEqual((0, []), (code, json.loads(text)))

        self.update("updateid=fw-1", *self.bundle(0, 0))
        self.update(*self.bundle(1))
        self.update("updateid=fw-2", *self.bundle(2))
        # A file the library did not write there is listed as it is by the plain listing.
        with open(os.path.join(HISTORY, "copied.xml"), "w", encoding="ascii") as copied:
            copied.write("not a log")

        code, text = runkivo("history", "--json")
        self.assertEqual(0, code)
        entries = json.loads(text)
        errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}"
                  for e in self.validator.iter_errors(entries)]
        self.assertEqual([], errors, text)

        _, plain = runkivo("history")
        rows = [line.split()[:2] for line in plain.splitlines()[1:]]
        self.assertEqual([row[0] for row in rows], [entry["entry"] for entry in entries])
        # Newest first, each with its update id, status and packages.
        kept = [e for e in entries if e["finished"] is not None]
        logs = [(e["log"]["update_id"], e["log"]["status"], e["log"]["outcome"],
                 [(p["release_id"], p["result_code"]) for p in e["log"]["packages"]]) for e in kept]
        self.assertEqual([("fw-2", 3073, "reboot required", [("P1", 2)]),
                          (None, 3072, "failed", [("P1", 1)]),
                          ("fw-1", 0, "success", [("P1", 0), ("P2", 0)])], logs)
        for entry in kept:
            self.assertTrue(entry["finished"].startswith(
                f"{entry['entry'][0:4]}-{entry['entry'][4:6]}-{entry['entry'][6:8]}T"), entry)
        copied = [e for e in entries if e["entry"] == "copied"]
        self.assertEqual([(None, None, 4)], [(e["finished"], e["log"]["status"], e["log"]["exit_code"])
                                             for e in copied])

    def test_every_finished_update_and_resume_writes_its_metrics(self):
        self.configure(f"# monitoring\nmetrics-dir = {self.metrics}\n")
        before = time.time()
        code, answer = self.update("updateid=fw-bad", "continueonfailure=true", *self.bundle(0, 1, 1))
        self.assertEqual((4, 3085), (code, answer["status"]))
        metrics = self.read_metrics()
        self.assertEqual(({"update_id": "fw-bad", "outcome": "failed"}, 3085.0),
                         metrics["kivo_last_update_status"])
        self.assertEqual((3.0, 2.0, 0.0), tuple(metrics[f"kivo_last_update_{name}"][1]
                                                for name in ("packages", "packages_failed", "reboot_pending")))
        self.assertLessEqual(int(before), metrics["kivo_last_update_end_time_seconds"][1])
        self.assertLessEqual(metrics["kivo_last_update_end_time_seconds"][1], time.time())
        self.assertLessEqual(0, metrics["kivo_last_update_duration_seconds"][1])
        mode = os.lstat(os.path.join(self.metrics, "kivo.prom")).st_mode
        self.assertEqual((True, 0o644), (stat.S_ISREG(mode), stat.S_IMODE(mode)))
        self.assertEqual(["kivo.prom"], os.listdir(self.metrics))

        # A quote and a byte that is not UTF-8 in the id reach the parser as the label's text.
        odd_id = b'fw "2" \xff'
        code, _ = self.update(b"updateid=" + odd_id, *self.bundle(2))
        metrics = self.read_metrics()
        self.assertEqual(({"update_id": 'fw "2" \ufffd', "outcome": "reboot-required"}, 3073.0),
                         metrics["kivo_last_update_status"])
        self.assertEqual(1.0, metrics["kivo_last_update_reboot_pending"][1])

        # An update waiting for its reboot has not finished: the metrics stay those of the last one.
        code, answer = self.update("updateid=staged", "reboot=true", *self.bundle(4, 0), env=SKIP_REBOOT)
        self.assertEqual(3083, answer["status"])
        self.assertEqual('fw "2" \ufffd', self.read_metrics()["kivo_last_update_status"][0]["update_id"])
        boot_id = os.path.join(self.temp.name, "boot_id")
        with open("/proc/sys/kernel/random/uuid", encoding="ascii") as uuid, \
                open(boot_id, "w", encoding="ascii") as new:
            new.write(uuid.read())
        subprocess.run(["mount", "--bind", boot_id, "/proc/sys/kernel/random/boot_id"], check=True)
        self.addCleanup(subprocess.run, ["umount", "/proc/sys/kernel/random/boot_id"], check=False)
        code, text = runkivo("--json", "kivo", "zetcmd=resume", "updateid=staged")
        self.assertEqual((0, 0), (code, json.loads(text)["status"]))
        metrics = self.read_metrics()
        self.assertEqual(({"update_id": "staged", "outcome": "success"}, 0.0), metrics["kivo_last_update_status"])
        self.assertEqual((1.0, 3.0, 0.0), tuple(metrics[f"kivo_last_update_{name}"][1]
                                                for name in ("reboots", "packages", "packages_failed")))

    def test_a_metrics_directory_that_cannot_be_used_changes_no_answer(self):
        elsewhere = os.path.join(self.temp.name, "elsewhere")
        os.mkdir(elsewhere)
        os.symlink(elsewhere, os.path.join(self.temp.name, "link"))
        settings = ["", "metrics-dir=\n", "metrics-dir=relative/textfile\n",
                    f"metrics-dir={self.temp.name}/link\n", f"metrics-dir={self.temp.name}/missing\n"]
        answers = []
        for setting in settings:
            with self.subTest(setting):
                self.configure(setting)
                code, answer = self.update("updateid=fw-same", *self.bundle(0))
                answers.append((code, answer["status"], answer["status_message"]))
                self.assertEqual([], os.listdir(elsewhere))
                self.assertEqual([], os.listdir(self.metrics))
        self.assertEqual([(0, 0, "")] * len(settings), answers)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
