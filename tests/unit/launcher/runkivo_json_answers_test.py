#!/usr/bin/python3
"""runkivo --json against the real library, inside tests/sandbox/run: every function's answer is
one JSON object that the shipped schema accepts, tells the same status as the XML answer, and the
launcher's exit code stays what it is without --json.

usage: runkivo_json_answers_test.py RUNKIVO SCHEMA
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import jsonschema
from bundle_fixture import write_bundle

RUNKIVO, SCHEMA = sys.argv[1], sys.argv[2]
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures")


def run(*parameters, option="--json", env=None):
    argv = [RUNKIVO] + ([option] if option else []) + ["kivo"] + list(parameters)
    done = subprocess.run(argv, capture_output=True, text=True, timeout=120, env=env)
    return done.returncode, done.stdout


class RunkivoJsonAnswersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("KIVO_SANDBOX") != "1":
            raise RuntimeError("must run under tests/sandbox/run")
        with open(SCHEMA, encoding="utf-8") as schema:
            cls.validator = jsonschema.Draft202012Validator(json.load(schema))
        cls.temp = tempfile.TemporaryDirectory(prefix="json-answers-")

    def bundle(self, name, codes, os_code="LIN", extra=()):
        return write_bundle(os.path.join(self.temp.name, name), codes, os_code, extra)

    def built_packages(self):
        """A tarball whose setup.sh succeeds and an RPM, built here."""
        stage = os.path.join(self.temp.name, "stage")
        os.mkdir(stage)
        with open(os.path.join(stage, "setup.sh"), "w", encoding="ascii") as setup:
            setup.write("#!/bin/sh\necho tools installed\nexit 0\n")
        os.chmod(os.path.join(stage, "setup.sh"), 0o755)
        tarball = os.path.join(self.temp.name, "tools.tar.gz")
        subprocess.run(["tar", "-czf", tarball, "-C", stage, "setup.sh"], check=True)
        top = os.path.join(self.temp.name, "rpmbuild")
        subprocess.run(["rpmbuild", "-bb", "--quiet", "--define", f"_topdir {top}", "--define",
                        "pkgname kivo-json-agent", os.path.join(FIXTURES, "package", "kivo-test-package.spec")],
                       check=True, capture_output=True)
        return tarball, os.path.join(top, "RPMS", "noarch", "kivo-json-agent-1.0-1.noarch.rpm")

    def answer(self, *parameters, env=None):
        """The JSON answer, checked against the schema and against the launcher's exit code."""
        code, text = run(*parameters, env=env)
        answer = json.loads(text)
        errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}"
                  for e in self.validator.iter_errors(answer)]
        self.assertEqual([], errors, text)
        if answer["answer"] == "BundleLog":
            self.assertEqual(code, answer["exit_code"], text)
        else:
            self.assertEqual(0, code)
        return answer

    def assertSameAsXml(self, answer, *parameters):
        """A call that changes nothing answers the same in XML, with the same exit code."""
        code, text = run(*parameters, option=None)
        self.assertEqual(answer["exit_code"], code)
        status = ET.fromstring(text).find("SMStatus")
        self.assertEqual(str(answer["status"]), status.get("result"))
        self.assertEqual(answer["status_message"], status.text or "")

    def test_every_function_answers_with_an_object_the_schema_accepts(self):
        for function in ("list-da-functions", "capabilities"):
            with self.subTest(function):
                answer = self.answer(f"zetcmd={function}")
                self.assertIn("update" if function == "list-da-functions" else "reboot", answer["names"])

        good = self.bundle("good", [0, 0])
        answer = self.answer("zetcmd=validate", *good)
        self.assertEqual((0, True), (answer["status"], answer["os_supported"]))
        self.assertSameAsXml(answer, "zetcmd=validate", *good)
        answer = self.answer("zetcmd=validate", *self.bundle("other-os", [0], os_code="WIN"))
        self.assertEqual((3076, "not applied", False), (answer["status"], answer["outcome"],
                                                        answer["os_supported"]))

        answer = self.answer("zetcmd=update", "updateid=good", *good)
        self.assertEqual((0, 2, "success", 100), (answer["status"], answer["severity"],
                                                  answer["outcome"], answer["progress_percent"]))
        self.assertEqual([("P1", "XUP", "complete", 0, "success"), ("P2", "XUP", "complete", 0, "success")],
                         [(p["release_id"], p["kind"], p["state"], p["result_code"], p["result"])
                          for p in answer["packages"]])
        self.assertIn("package P2.BIN ran", answer["packages"][1]["log"])
        answer = self.answer("zetcmd=progress", "updateid=good")
        self.assertEqual(("good", 0), (answer["update_id"], answer["status"]))
        self.assertSameAsXml(answer, "zetcmd=progress", "updateid=good")

        # Other kinds of package, and a package file that is not there.
        tarball, rpm = self.built_packages()
        answer = self.answer("zetcmd=update", *self.bundle(
            "kinds", [], extra=[("agent.rpm", rpm), ("tools.tar.gz", tarball)]))
        self.assertEqual([("RPM", "complete", 6), ("tarball", "complete", 0)],
                         [(p["kind"], p["state"], p["result_code"]) for p in answer["packages"]])
        answer = self.answer("zetcmd=update", *self.bundle("gone", [0], extra=[("gone.BIN", None)]))
        self.assertEqual((3075, "missing", None), (answer["status"], answer["packages"][-1]["state"],
                                                   answer["packages"][-1]["result_code"]))

        answer = self.answer("zetcmd=update", "updateid=bad", *self.bundle("bad", [1, 0]))
        self.assertEqual((3072, 5, "failed", False), (answer["status"], answer["severity"],
                                                      answer["outcome"], answer["reboot_pending"]))
        self.assertEqual(1, answer["packages"][0]["result_code"])

        # The library leaves the reboot to its caller; the update stays pending.
        skip = dict(os.environ, KIVO_SKIP_REBOOT="1")
        staged = self.bundle("staged", [4, 0])
        answer = self.answer("zetcmd=update", "updateid=staged", "reboot=true", *staged, env=skip)
        self.assertEqual((3083, "reboot required", True, 1),
                         (answer["status"], answer["outcome"], answer["reboot_pending"],
                          answer["reboot_count"]))
        answer = self.answer("zetcmd=progress")
        self.assertEqual(("staged", True), (answer["update_id"], answer["reboot_pending"]))
        self.assertSameAsXml(answer, "zetcmd=progress")
        answer = self.answer("zetcmd=update", "updateid=other", *good)
        self.assertEqual((3077, "refused, update in progress"), (answer["status"], answer["outcome"]))

        # A new boot identifier, as after a real restart; then the resume runs the rest.
        boot_id = os.path.join(self.temp.name, "boot_id")
        with open("/proc/sys/kernel/random/uuid", encoding="ascii") as uuid, \
                open(boot_id, "w", encoding="ascii") as new:
            new.write(uuid.read())
        subprocess.run(["mount", "--bind", boot_id, "/proc/sys/kernel/random/boot_id"], check=True)
        answer = self.answer("zetcmd=resume", "updateid=staged")
        self.assertEqual((0, False, 1), (answer["status"], answer["reboot_pending"],
                                         answer["reboot_count"]))
        self.assertEqual([("P1", 4), ("P2", 0), ("P1", 0)],
                         [(p["release_id"], p["result_code"]) for p in answer["packages"]])
        answer = self.answer("zetcmd=resume")
        self.assertEqual((3080, "not applied"), (answer["status"], answer["outcome"]))

        answer = self.answer("zetcmd=clean", "updateid=good")
        self.assertEqual(("good", 0, []), (answer["update_id"], answer["status"], answer["packages"]))
        answer = self.answer("zetcmd=progress", "updateid=good")
        self.assertEqual(3080, answer["status"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
