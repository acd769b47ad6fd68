#!/usr/bin/python3
"""The README's fleet playbook, run with the real ansible-playbook against hosts that are each their
own sandbox (tests/sandbox/run, entered through the kivo_sandbox connection plugin).

The test bundle's firmware needs a reboot on alpha, fails on beta and updates at once on gamma and
delta. The waves are [alpha, gamma], [beta], [delta]: the first ends well through alpha's reboot and
boot-time resume, beta fails, and the rollout stops before delta. A second run over the first wave
changes nothing; a run in check mode changes nothing either. On epsilon (after delta, so never
reached by the rollout) the bundle comes zipped and the boot-time script does not run after the
restart: the wait for the resume ends in a clear failure, and the module then resumes and cleans up
by hand. On zeta (last, never reached either) the module is called alone while its own update with
the same id is still running.

usage: fleet_rollout_test.py SOURCE-DIR RUNKIVO
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

SOURCE, RUNKIVO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
FLEET = os.path.join(SOURCE, "tests", "fleet")
UPDATE_ID = "fleet-fw-1"
# Inventory order is wave order.
HOSTS = {"alpha": "reboot", "gamma": "ok", "beta": "fail", "delta": "ok", "epsilon": "reboot", "zeta": "hold"}
PLAYBOOK_TIMEOUT = 420


def readme_playbook():
    """The YAML block of the README's "Many servers" section."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    section = text.split("## Many servers", 1)[1].split("\n## ", 1)[0]
    return re.search(r"```yaml\n(.*?)```", section, re.S).group(1)


class SandboxHost:
    """A long-lived sandbox: a tests/sandbox/run mount namespace with a PID namespace of its own
    inside, so that the host's init scripts see only its own processes (pidof), as on a machine of
    its own. It ends, with every process in it, when its holder's standard input closes."""

    def __init__(self, name, firmware, pid_dir):
        self.name = name
        ready = os.path.join(pid_dir, name)
        script = 'printf %s "$1" > /var/tmp/fleet-firmware && echo ready > "$2" && read -r _; exit 0'
        self.holder = subprocess.Popen(
            [os.path.join(SOURCE, "tests", "sandbox", "run"), "unshare", "--pid", "--fork", "--mount-proc",
             "/bin/sh", "-c", script, "holder", firmware, ready], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while not self._written(ready):
            if self.holder.poll() is not None:
                error = self.holder.stderr.read().decode()
                if self.holder.returncode == 77:
                    print(error, file=sys.stderr)
                    sys.exit(77)
                raise RuntimeError(f"sandbox for {name} ended: {error}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"sandbox for {name} did not start")
            time.sleep(0.05)
        # The holder shell is the only child of unshare, which the runner became.
        with open(f"/proc/{self.holder.pid}/task/{self.holder.pid}/children", encoding="ascii") as children:
            self.pid = int(children.read().split()[0])

    @staticmethod
    def _written(path):
        if not os.path.exists(path):
            return False
        with open(path, encoding="ascii") as marker:
            return bool(marker.read().strip())

    def run(self, *argv):
        return subprocess.run(["nsenter", "--target", str(self.pid), "--mount", "--pid", "--"] + list(argv),
                              capture_output=True, text=True, check=False)

    def read(self, path):
        """A file inside the host, or None when it does not exist there."""
        done = self.run("cat", "--", path)
        return done.stdout if done.returncode == 0 else None

    def stop(self):
        self.holder.stdin.close()
        self.holder.wait(timeout=30)


def recap(output):
    """host -> counters of the play recap."""
    table = {}
    for line in output.split("PLAY RECAP", 1)[1].splitlines()[1:]:
        match = re.match(r"^(\S+)\s+:\s+(.*)$", line)
        if match:
            table[match.group(1)] = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", match.group(2))}
    return table


def log_status(text):
    root = ET.fromstring(text)
    packages = [(p.get("releaseID"), p.find("Status").get("code")) for p in root.findall("Package")]
    count = root.find("rebootCount")
    return (int(root.find("SMStatus").get("result")),
            int(count.get("rebootCount")) if count is not None else 0, packages)


class FleetRolloutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="kivo-fleet-")
        top = cls.temp.name
        collections = os.path.join(top, "collections", "ansible_collections", "kivo")
        os.makedirs(collections)
        os.symlink(os.path.join(SOURCE, "ansible"), os.path.join(collections, "fleet"))
        os.makedirs(os.path.join(top, "pids"))
        cls.hosts = {}
        try:
            for name, firmware in HOSTS.items():
                cls.hosts[name] = SandboxHost(name, firmware, os.path.join(top, "pids"))
        except BaseException:
            cls.stop_hosts()
            raise
        inventory = {"servers": {
            "hosts": {name: {"kivo_sandbox_pid": host.pid} for name, host in cls.hosts.items()},
            "vars": {"ansible_connection": "kivo_sandbox", "ansible_python_interpreter": "/usr/bin/python3",
                     "ansible_remote_tmp": "/var/tmp/.ansible-remote",
                     # The hosts are root already; the README's playbook asks for become.
                     "ansible_become": False}}}
        cls.inventory = os.path.join(top, "inventory.json")
        with open(cls.inventory, "w", encoding="utf-8") as out:
            json.dump(inventory, out)
        cls.playbook = os.path.join(top, "rollout.yml")
        with open(cls.playbook, "w", encoding="utf-8") as out:
            out.write(readme_playbook())
        cls.logs = os.path.join(top, "logs")
        cls.extra = os.path.join(top, "extra.json")
        with open(cls.extra, "w", encoding="utf-8") as out:
            json.dump({"kivo_rollout_bundle": os.path.join(FLEET, "bundle"),
                       "kivo_rollout_update_id": UPDATE_ID,
                       "kivo_rollout_runkivo": RUNKIVO,
                       "kivo_rollout_reboot_command": os.path.join(FLEET, "sandbox-reboot"),
                       "kivo_rollout_resume_delay": 1,
                       "kivo_rollout_resume_retries": 60,
                       "kivo_rollout_log_dir": cls.logs}, out)
        cls.env = dict(os.environ,
                       ANSIBLE_COLLECTIONS_PATH=os.path.join(top, "collections"),
                       ANSIBLE_CONNECTION_PLUGINS=os.path.join(FLEET, "connection_plugins"),
                       ANSIBLE_HOME=os.path.join(top, "ansible-home"),
                       ANSIBLE_LOCAL_TEMP=os.path.join(top, "ansible-local"),
                       ANSIBLE_PIPELINING="true", ANSIBLE_NOCOLOR="true", ANSIBLE_FORKS="4",
                       ANSIBLE_RETRY_FILES_ENABLED="false", ANSIBLE_STDOUT_CALLBACK="default",
                       PYTHONDONTWRITEBYTECODE="1")
        cls.first = cls.play()

    @classmethod
    def tearDownClass(cls):
        cls.stop_hosts()

    @classmethod
    def stop_hosts(cls):
        for host in cls.hosts.values():
            host.stop()

    @classmethod
    def play(cls, *arguments):
        started = time.monotonic()
        done = subprocess.run(["ansible-playbook", "-i", cls.inventory, "-e", "@" + cls.extra,
                               cls.playbook] + list(arguments), env=cls.env, cwd=cls.temp.name,
                              capture_output=True, text=True, timeout=PLAYBOOK_TIMEOUT, check=False)
        print(done.stdout + done.stderr, file=sys.stderr)
        print(f"ansible-playbook {' '.join(arguments)}: {time.monotonic() - started:.0f} s, exit {done.returncode}",
              file=sys.stderr)
        return done

    @classmethod
    def start_module(cls, host, *options, **arguments):
        """One kivo_bundle call on host through ad-hoc ansible; module_result() gives its result."""
        tree = tempfile.mkdtemp(dir=cls.temp.name, prefix="tree-")
        env = dict(cls.env, ANSIBLE_LOAD_CALLBACK_PLUGINS="1", ANSIBLE_CALLBACKS_ENABLED="ansible.builtin.tree",
                   ANSIBLE_CALLBACK_TREE_DIR=tree)
        call = subprocess.Popen(["ansible", "-i", cls.inventory, host, "-m", "kivo.fleet.kivo_bundle",
                                 "-a", json.dumps(arguments)] + list(options), env=env, cwd=cls.temp.name,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        call.result_file = os.path.join(tree, host)
        return call

    @staticmethod
    def module_result(call):
        """(exit code of ansible, the module's result)."""
        print(call.communicate(timeout=PLAYBOOK_TIMEOUT)[0], file=sys.stderr)
        with open(call.result_file, encoding="utf-8") as result:
            return call.returncode, json.load(result)

    def controller_log(self, host):
        path = os.path.join(self.logs, host, UPDATE_ID + ".xml")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as log:
            return log.read()

    def test_recap_shows_the_first_wave_done_beta_failed_and_delta_never_started(self):
        self.assertEqual(2, self.first.returncode, "a failed host makes ansible-playbook exit 2")
        table = recap(self.first.stdout)
        self.assertEqual({"alpha", "gamma", "beta"}, set(table), "delta and epsilon are after the failed wave")
        for host in ("alpha", "gamma"):
            self.assertEqual((0, 0), (table[host]["failed"], table[host]["unreachable"]), host)
            self.assertGreater(table[host]["changed"], 0, host)
        self.assertEqual(1, table["beta"]["failed"])
        self.assertRegex(self.first.stdout, r"status 3072 \(failed\)")

    def test_each_host_ends_as_its_firmware_asks(self):
        fw_reboot = [("FW-1", "4"), ("AGENT-1", "0"), ("FW-1", "0")]
        expected = {"alpha": (0, 1, fw_reboot),
                    "gamma": (0, 0, [("FW-1", "0"), ("AGENT-1", "0")]),
                    "beta": (3072, 0, [("FW-1", "1")])}
        for host, outcome in expected.items():
            with self.subTest(host):
                fetched = self.controller_log(host)
                self.assertIsNotNone(fetched, "the final log is fetched, also from a failed host")
                self.assertEqual(outcome, log_status(fetched))
                self.assertEqual(fetched, self.hosts[host].read(f"/var/log/{UPDATE_ID}.xml"))
                self.assertIsNone(self.hosts[host].read("/etc/init.d/qsm_ux_bundleapp"))
                self.assertIsNone(self.hosts[host].read("/var/log/BAUpdate.xml"))
                # The library never restarted a host itself: its reboot stub recorded nothing.
                self.assertIsNone(self.hosts[host].read("/var/lib/kivo-sandbox/records/reboot.log"))
        self.assertIn("flash failed", self.controller_log("beta"))
        self.assertEqual(1, len(self.hosts["alpha"].read("/var/tmp/fleet-boots").split()))
        self.assertIsNone(self.hosts["gamma"].read("/var/tmp/fleet-boots"), "no reboot without need")

    def test_delta_was_never_touched(self):
        self.assertIsNone(self.controller_log("delta"))
        self.assertIsNone(self.hosts["delta"].read("/var/tmp/kivo-bundles/bundle/bundle.xml"))
        self.assertIsNone(self.hosts["delta"].read(f"/var/log/{UPDATE_ID}.xml"))

    def test_check_mode_changes_nothing(self):
        before = self.hosts["beta"].read(f"/var/log/{UPDATE_ID}.xml")
        checked = self.play("--check", "--limit", "beta,delta")
        table = recap(checked.stdout)
        self.assertEqual((0, 0), (table["beta"]["failed"], table["delta"]["failed"]), checked.stdout)
        # beta would apply again (its update failed); delta would get the bundle.
        self.assertGreater(table["beta"]["changed"], 0)
        self.assertGreater(table["delta"]["changed"], 0)
        self.assertEqual(before, self.hosts["beta"].read(f"/var/log/{UPDATE_ID}.xml"))
        self.assertIsNone(self.hosts["delta"].read("/var/tmp/kivo-bundles/bundle/bundle.xml"))

    def test_a_resume_that_never_runs_fails_clearly_and_can_be_resumed_by_hand(self):
        # epsilon gets the bundle zipped.
        archive = os.path.join(self.temp.name, "bundle.zip")
        subprocess.run(["zip", "-q", "-j", archive] + [os.path.join(FLEET, "bundle", name) for name in
                                                       ("bundle.xml", "FIRMWARE.BIN", "AGENT.BIN")],
                       check=True)
        no_init = os.path.join(FLEET, "sandbox-reboot") + " --no-init"
        waited = self.play("--limit", "epsilon", "-e", f"kivo_rollout_reboot_command='{no_init}'",
                           "-e", "kivo_rollout_resume_retries=3", "-e", f"kivo_rollout_bundle={archive}")
        self.assertEqual(2, waited.returncode)
        self.assertEqual(1, recap(waited.stdout)["epsilon"]["failed"])
        self.assertIn(f"The kivo update {UPDATE_ID} did not finish within 3 seconds after the restart",
                      waited.stdout)
        epsilon = self.hosts["epsilon"]
        self.assertIsNotNone(epsilon.read("/etc/init.d/qsm_ux_bundleapp"), "the resume is still due")
        self.assertIn('bundle-package="/var/tmp/kivo-bundles/bundle.zip"', epsilon.read("/var/log/BAUpdate.xml") or "")

        recovered = subprocess.run(["ansible-playbook", "-i", self.inventory, "-e", "@" + self.extra,
                                    "--limit", "epsilon", os.path.join(FLEET, "recover.yml")],
                                   env=self.env, capture_output=True, text=True, timeout=PLAYBOOK_TIMEOUT,
                                   check=False)
        self.assertEqual(0, recovered.returncode, recovered.stdout + recovered.stderr)
        for path in ("/etc/init.d/qsm_ux_bundleapp", "/var/log/BAUpdate.xml", f"/var/log/{UPDATE_ID}.xml"):
            self.assertIsNone(epsilon.read(path), path)

    def test_an_update_still_running_is_not_taken_for_one_already_applied(self):
        zeta = self.hosts["zeta"]
        self.assertEqual(0, zeta.run("cp", "-r", "--", os.path.join(FLEET, "bundle"), "/var/tmp/held").returncode)
        arguments = {"state": "applied", "bundle_path": "/var/tmp/held", "update_id": UPDATE_ID,
                     "runkivo": RUNKIVO}
        held = self.start_module("zeta", **arguments)
        try:
            # Its running log carries the update id and status 0 until the update ends.
            deadline = time.monotonic() + 60
            while zeta.read("/var/tmp/fleet-firmware.running") is None:
                if held.poll() is not None:
                    self.fail("the update ended before its firmware was held: %s" % (held.communicate(),))
                self.assertLess(time.monotonic(), deadline, "zeta's firmware never started")
                time.sleep(0.1)
            exit_code, meanwhile = self.module_result(self.start_module("zeta", **arguments))
        finally:
            zeta.run("touch", "/var/tmp/fleet-firmware.release")
        self.assertEqual((2, 3077, False), (exit_code, meanwhile["status"], meanwhile["changed"]), meanwhile)
        exit_code, first = self.module_result(held)
        self.assertEqual((0, 0, True), (exit_code, first["status"], first["changed"]), first)

    def test_a_bundle_for_another_os_is_not_applied_with_or_without_check_mode(self):
        zeta = self.hosts["zeta"]
        self.assertEqual(0, zeta.run("sh", "-c", 'mkdir /var/tmp/other-os && cd /var/tmp/other-os && '
                                     'cp "$1"/*.BIN . && sed s/LIN/WIN/ "$1"/bundle.xml >bundle.xml',
                                     "copy", os.path.join(FLEET, "bundle")).returncode)
        arguments = {"state": "applied", "bundle_path": "/var/tmp/other-os", "runkivo": RUNKIVO}
        for check_mode in (True, False):
            with self.subTest(check_mode=check_mode):
                exit_code, result = self.module_result(self.start_module(
                    "zeta", *(["--check"] if check_mode else []), **arguments))
                self.assertEqual((0, 3076, False), (exit_code, result["status"], result["changed"]), result)

    def test_require_signed_refuses_the_unsigned_bundle(self):
        zeta = self.hosts["zeta"]
        self.assertEqual(0, zeta.run("cp", "-r", "--", os.path.join(FLEET, "bundle"), "/var/tmp/unsigned").returncode)
        exit_code, result = self.module_result(self.start_module(
            "zeta", state="validated", bundle_path="/var/tmp/unsigned", require_signed=True, runkivo=RUNKIVO))
        self.assertEqual((2, 3092), (exit_code, result["status"]), result)

    def test_second_run_over_the_first_wave_changes_nothing(self):
        again = self.play("--limit", "alpha,gamma")
        self.assertEqual(0, again.returncode)
        table = recap(again.stdout)
        self.assertEqual({"alpha": 0, "gamma": 0}, {h: table[h]["changed"] for h in table})
        self.assertEqual([None], list({table[h].get("failed") or None for h in table}))
        self.assertEqual(1, len(self.hosts["alpha"].read("/var/tmp/fleet-boots").split()))


if __name__ == "__main__":
    if os.geteuid() != 0:
        # The hosts' namespaces are entered with nsenter, which needs root of this machine.
        print("fleet test: sandbox not available, skipping: needs root for nsenter", file=sys.stderr)
        sys.exit(77)
    if shutil.which("ansible-playbook") is None:
        print("ansible-playbook is not installed (Debian package ansible-core)", file=sys.stderr)
        sys.exit(1)
    unittest.main(argv=sys.argv[:1], verbosity=2)
