#!/usr/bin/python3
"""The README's fleet playbook, run with the real ansible-playbook against hosts that are each their
own sandbox (tests/sandbox/run, entered through the kivo_sandbox connection plugin).

The test bundle's firmware needs a reboot on alpha, fails on beta and updates at once on the
others. The README's waves over the eight hosts are [alpha, gamma], [beta, eta], [delta, theta],
[epsilon, zeta]: the first ends well through alpha's reboot and boot-time resume, the second mixes
beta's failure with eta's success, and the rollout stops before delta and theta, which are never
logged into. A second run over the first wave changes nothing; a run in check mode changes nothing
either. On epsilon (after delta, so never reached by the rollout) the bundle comes zipped and the
boot-time script does not run after the restart: the wait for the resume ends in a clear failure,
and the module then resumes and cleans up by hand. On zeta (last, never reached either) the module
is called alone while its own update with the same id is still running. On iota (last, alone in
its wave) the module applies a bundle that needs a restart, which it leaves to Ansible.

A second fleet of twenty servers goes through a playbook of its own in waves of 10% and 50% with
max_fail_percentage 30: its first server's firmware asks to run again after each of three reboots,
its second server restarts by itself when the library asks (and cannot be reached meanwhile), one
server of the ten in the second wave fails and one in the third is unreachable, and the rollout
still reaches every wave. Its report is checked, and the controller's time per server printed.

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
from html.parser import HTMLParser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

SOURCE, RUNKIVO = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
FLEET = os.path.join(SOURCE, "tests", "fleet")
UPDATE_ID = "fleet-fw-1"
# Inventory order is wave order.
HOSTS = {"alpha": "reboot", "gamma": "ok", "beta": "fail", "eta": "ok", "delta": "ok", "theta": "ok",
         "epsilon": "reboot", "zeta": "hold", "iota": "reboot"}
# The large fleet: s01 to s20, where s16 is unreachable (no sandbox behind it).
# s02 restarts by itself when the library asks, as a real server does.
SCALE_HOSTS = {"s%02d" % n: {1: "reboot3", 2: "reboot2+self", 7: "fail", 16: None}.get(n, "ok")
               for n in range(1, 21)}
SCALE_PLAYBOOK = """
- name: Apply the firmware bundle to a large fleet
  hosts: servers
  gather_facts: false
  serial: ["10%", "50%"]
  max_fail_percentage: 30
  roles:
    - role: kivo.fleet.rollout
"""
SCALE_FORKS = 10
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
        # A firmware mode ending in "+self" makes a host that restarts by itself when the library
        # asks (tests/fleet/library-reboot over the sandbox's recording stub), and whose boot goes on
        # after its restart command has ended, as a real server's does.
        script = ('printf %s "${1%+self}" > /var/tmp/fleet-firmware && '
                  'case $1 in *+self) printf "#!/bin/sh\\nexec %s\\n" "$3" >/var/tmp/fleet-reboot && '
                  'chmod 0755 /var/tmp/fleet-reboot && mount --bind /var/tmp/fleet-reboot /usr/sbin/reboot && '
                  ': >/var/tmp/fleet-boot-goes-on;; esac && echo ready > "$2" && read -r _; exit 0')
        self.holder = subprocess.Popen(
            [os.path.join(SOURCE, "tests", "sandbox", "run"), "unshare", "--pid", "--fork", "--mount-proc",
             "/bin/sh", "-c", script, "holder", firmware, ready, os.path.join(FLEET, "library-reboot")],
            stdin=subprocess.PIPE, stderr=subprocess.PIPE)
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


def dead_pid():
    """The process id of a process that has ended: a host behind it is unreachable."""
    gone = subprocess.Popen(["true"])
    gone.wait()
    return gone.pid


def markdown_rows(text):
    """server -> {column title: cell} of the report's Markdown table."""
    lines = [line for line in text.splitlines() if line.startswith("| ")]
    titles = [cell.strip() for cell in lines[0].strip("|").split(" | ")]
    rows = {}
    for line in lines[2:]:
        cells = [cell.strip() for cell in re.split(r"(?<!\\) \| ", line[2:-2])]
        rows[cells[0]] = dict(zip(titles, cells))
    return rows


class Fleet(unittest.TestCase):
    """A fleet of sandbox hosts (HOSTS: name -> firmware mode, None for an unreachable host) and a
    playbook (PLAYBOOK text) run over it with FORKS forks; setUpClass plays it once."""
    HOSTS = {}
    PLAYBOOK = ""
    FORKS = 4

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="kivo-fleet-")
        top = cls.temp.name
        collections = os.path.join(top, "collections", "ansible_collections", "kivo")
        os.makedirs(collections)
        os.symlink(os.path.join(SOURCE, "ansible"), os.path.join(collections, "fleet"))
        os.makedirs(os.path.join(top, "pids"))
        cls.hosts = {}
        started = time.monotonic()
        try:
            for name, firmware in cls.HOSTS.items():
                if firmware is not None:
                    cls.hosts[name] = SandboxHost(name, firmware, os.path.join(top, "pids"))
        except BaseException:
            cls.stop_hosts()
            raise
        print(f"{len(cls.hosts)} sandbox hosts started in {time.monotonic() - started:.1f} s", file=sys.stderr)
        inventory = {"servers": {
            "hosts": {name: {"kivo_sandbox_pid": cls.hosts[name].pid if name in cls.hosts else dead_pid()}
                      for name in cls.HOSTS},
            "vars": {"ansible_connection": "kivo_sandbox", "ansible_python_interpreter": "/usr/bin/python3",
                     "ansible_remote_tmp": "/var/tmp/.ansible-remote",
                     # The hosts are root already; the README's playbook asks for become.
                     "ansible_become": False}}}
        cls.inventory = os.path.join(top, "inventory.json")
        with open(cls.inventory, "w", encoding="utf-8") as out:
            json.dump(inventory, out)
        cls.playbook = os.path.join(top, "rollout.yml")
        with open(cls.playbook, "w", encoding="utf-8") as out:
            out.write(cls.PLAYBOOK)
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
                       ANSIBLE_PIPELINING="true", ANSIBLE_NOCOLOR="true", ANSIBLE_FORKS=str(cls.FORKS),
                       ANSIBLE_RETRY_FILES_ENABLED="false", ANSIBLE_STDOUT_CALLBACK="default",
                       PYTHONDONTWRITEBYTECODE="1")
        cls.first = cls.play()
        # Later runs with --limit write the report of their own hosts over it.
        cls.first_report = {}
        for kind in ("md", "html"):
            with open(os.path.join(cls.logs, f"{UPDATE_ID}.{kind}"), encoding="utf-8") as report:
                cls.first_report[kind] = report.read()

    @classmethod
    def tearDownClass(cls):
        cls.stop_hosts()

    @classmethod
    def stop_hosts(cls):
        for host in cls.hosts.values():
            host.stop()

    @classmethod
    def play(cls, *arguments):
        """The finished ansible-playbook, with .seconds (wall clock), .cpu_seconds (its processes'
        user and system time) and .reached (the hosts that the connection plugin entered)."""
        records = tempfile.mkdtemp(dir=cls.temp.name, prefix="records-")
        before = os.times()
        started = time.monotonic()
        done = subprocess.run(["ansible-playbook", "-i", cls.inventory, "-e", "@" + cls.extra,
                               cls.playbook] + list(arguments),
                              env=dict(cls.env, KIVO_SANDBOX_RECORD_DIR=records), cwd=cls.temp.name,
                              capture_output=True, text=True, timeout=PLAYBOOK_TIMEOUT, check=False)
        done.seconds = time.monotonic() - started
        after = os.times()
        done.cpu_seconds = (after.children_user - before.children_user) + (after.children_system -
                                                                           before.children_system)
        done.reached = set(os.listdir(records))
        print(done.stdout + done.stderr, file=sys.stderr)
        print(f"ansible-playbook {' '.join(arguments)}: {done.seconds:.0f} s, exit {done.returncode}",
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


class FleetRolloutTest(Fleet):
    HOSTS = HOSTS
    PLAYBOOK = readme_playbook()

    def test_recap_shows_the_first_wave_done_and_the_rollout_stopped_after_the_mixed_wave(self):
        self.assertEqual(2, self.first.returncode, "a failed host makes ansible-playbook exit 2")
        table = recap(self.first.stdout)
        self.assertEqual({"alpha", "gamma", "beta", "eta"}, set(table), "delta and theta are after the failed wave")
        for host in ("alpha", "gamma", "eta"):
            self.assertEqual((0, 0), (table[host]["failed"], table[host]["unreachable"]), host)
            self.assertGreater(table[host]["changed"], 0, host)
        self.assertEqual(1, table["beta"]["failed"])
        self.assertRegex(self.first.stdout, r"status 3072 \(failed\)")

    def test_each_host_ends_as_its_firmware_asks(self):
        fw_reboot = [("FW-1", "4"), ("AGENT-1", "0"), ("FW-1", "0")]
        fw_ok = (0, 0, [("FW-1", "0"), ("AGENT-1", "0")])
        expected = {"alpha": (0, 1, fw_reboot), "gamma": fw_ok, "eta": fw_ok, "beta": (3072, 0, [("FW-1", "1")])}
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

    def test_the_wave_after_the_failed_one_was_never_touched(self):
        self.assertEqual({"alpha", "gamma", "beta", "eta"}, self.first.reached, "hosts logged into")
        for host in ("delta", "theta"):
            with self.subTest(host):
                self.assertIsNone(self.controller_log(host))
                copied = self.hosts[host].run("test", "-e", "/var/tmp/kivo-bundles").returncode == 0
                self.assertFalse(copied, "no copy")
                self.assertIsNone(self.hosts[host].read("/var/tmp/fleet-packages"), "no package ran")
                self.assertIsNone(self.hosts[host].read(f"/var/log/{UPDATE_ID}.xml"))

    def test_the_report_of_the_stopped_rollout_shows_every_server(self):
        rows = markdown_rows(self.first_report["md"])
        self.assertEqual(list(HOSTS), list(rows), "every server of the play, in inventory order")
        outcomes = {host: (row["Wave"], row["Outcome"], row["Status"]) for host, row in rows.items()}
        self.assertEqual({"alpha": ("1", "success", "0"), "gamma": ("1", "success", "0"),
                          "beta": ("2", "failed", "3072"), "eta": ("2", "success", "0"),
                          "delta": ("", "not started", ""), "theta": ("", "not started", ""),
                          "epsilon": ("", "not started", ""), "zeta": ("", "not started", ""),
                          "iota": ("", "not started", "")}, outcomes)
        self.assertEqual(f"[beta/{UPDATE_ID}.xml](beta/{UPDATE_ID}.xml)", rows["beta"]["Log"])

    def test_check_mode_changes_nothing(self):
        before = self.hosts["beta"].read(f"/var/log/{UPDATE_ID}.xml")
        report = os.path.join(self.logs, UPDATE_ID + ".md")
        report_before = os.stat(report).st_mtime_ns
        checked = self.play("--check", "--limit", "beta,delta")
        self.assertEqual(report_before, os.stat(report).st_mtime_ns, "check mode writes no report")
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

    def test_a_restart_left_to_ansible_is_not_reported_as_the_librarys(self):
        iota = self.hosts["iota"]
        self.assertEqual(0, iota.run("cp", "-r", "--", os.path.join(FLEET, "bundle"), "/var/tmp/restart").returncode)
        exit_code, result = self.module_result(self.start_module(
            "iota", state="applied", bundle_path="/var/tmp/restart", runkivo=RUNKIVO))
        self.assertEqual((0, 3083, True), (exit_code, result["status"], result["reboot_required"]), result)
        self.assertIn("status 3083 (reboot required): Not all update packages executed. The restart after which "
                      "the update resumes is left to Ansible; the library did not restart the host.", result["msg"])
        self.assertNotIn("automatically", result["msg"])
        # The answer is the library's own.
        self.assertEqual(3083, result["ansible_facts"]["kivo_update"]["status"])
        self.assertTrue(result["kivo"]["status_message"].endswith("Rebooting the system automatically."))
        self.assertIsNone(iota.read("/var/lib/kivo-sandbox/records/reboot.log"))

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


class HtmlReport(HTMLParser):
    """The report page's rows (server -> {column: text}, the row's class, its log link) and every
    address the page would load."""

    def __init__(self, text):
        super().__init__()
        self.rows, self.loads, self.scripts = {}, [], 0
        self._columns, self._row, self._cell = [], None, None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("src", "href"):
            if name in attrs and tag != "a":
                self.loads.append(attrs[name])
        if tag == "link" or (tag == "script" and "src" in attrs):
            self.loads.append(attrs.get("href") or attrs.get("src"))
        if tag == "script":
            self.scripts += 1
        if tag == "th":
            self._columns.append(attrs["data-column"])
        elif tag == "tr" and "data-server" in attrs:
            self._row = {"class": attrs["class"], "cells": []}
            self.rows[attrs["data-server"]] = self._row
        elif tag == "td" and self._row is not None:
            self._cell = [attrs.get("data-sort", "")]
            self._row["cells"].append(self._cell)
        elif tag == "a" and self._row is not None:
            self._row["link"] = attrs["href"]

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)

    def handle_endtag(self, tag):
        if tag == "td":
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self._row.update(zip(self._columns, ("".join(cell[1:]).strip() for cell in self._row.pop("cells"))))
            self._row = None


class FleetAtScaleTest(Fleet):
    HOSTS = SCALE_HOSTS
    PLAYBOOK = SCALE_PLAYBOOK
    FORKS = SCALE_FORKS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        servers = len(cls.HOSTS)
        print(f"fleet at scale: {servers} servers in waves of 2, 10 and 8 with {cls.FORKS} forks: "
              f"{cls.first.seconds:.1f} s on the controller's clock, {cls.first.seconds / servers:.2f} s per server; "
              f"controller CPU {cls.first.cpu_seconds:.1f} s, {cls.first.cpu_seconds / servers:.2f} s per server",
              file=sys.stderr)

    def test_one_failure_in_ten_and_an_unreachable_server_do_not_stop_the_waves(self):
        table = recap(self.first.stdout)
        self.assertEqual(set(self.HOSTS), set(table), "every wave ran")
        self.assertEqual((1, 0), (table["s07"]["failed"], table["s07"]["unreachable"]))
        self.assertEqual((0, 1), (table["s16"]["failed"], table["s16"]["unreachable"]))
        for host in sorted(set(self.HOSTS) - {"s07", "s16"}):
            with self.subTest(host):
                self.assertEqual((0, 0), (table[host]["failed"], table[host]["unreachable"]))
                self.assertEqual(0, log_status(self.controller_log(host))[0])
        self.assertNotEqual(0, self.first.returncode)

    def test_a_package_that_runs_again_after_each_reboot_gets_every_restart(self):
        s01 = self.hosts["s01"]
        status, reboots, packages = log_status(self.controller_log("s01"))
        self.assertEqual((0, 3), (status, reboots), "the final log counts each boot")
        self.assertEqual([("FW-1", "4"), ("AGENT-1", "0"), ("FW-1", "4"), ("FW-1", "4"), ("FW-1", "0")], packages)
        self.assertEqual(3, len(s01.read("/var/tmp/fleet-boots").split()), "Ansible restarted the host each time")
        self.assertEqual(["FIRMWARE reboot3", "AGENT"] + ["FIRMWARE reboot3"] * 3,
                         s01.read("/var/tmp/fleet-packages").splitlines(), "the agent ran once, the firmware each boot")
        self.assertIsNone(s01.read("/etc/init.d/qsm_ux_bundleapp"))

    def test_a_host_that_restarts_by_itself_is_waited_for(self):
        s02 = self.hosts["s02"]
        self.assertEqual((0, 2), log_status(self.controller_log("s02"))[:2])
        # One restart by Ansible, then one by the library's own reboot.
        self.assertEqual(2, len(s02.read("/var/tmp/fleet-boots").split()))
        self.assertEqual(["FIRMWARE reboot2", "AGENT"] + ["FIRMWARE reboot2"] * 2,
                         s02.read("/var/tmp/fleet-packages").splitlines())
        self.assertIsNone(s02.read("/var/tmp/fleet-down"))

    def test_the_report_shows_each_server_coloured_by_outcome_with_its_log(self):
        page = HtmlReport(self.first_report["html"])
        self.assertEqual([], page.loads, "the page loads nothing from elsewhere")
        self.assertEqual(1, page.scripts)
        self.assertEqual(list(self.HOSTS), list(page.rows))
        expected = {"s01": ("1", "success", "0", "3"), "s02": ("1", "success", "0", "2"),
                    "s07": ("2", "failed", "3072", "0"), "s16": ("3", "unreachable", "", "")}
        for host, row in page.rows.items():
            with self.subTest(host):
                wave = "2" if 3 <= int(host[1:]) <= 12 else "3" if int(host[1:]) > 12 else "1"
                self.assertEqual(expected.get(host, (wave, "success", "0", "0")),
                                 (row["wave"], row["outcome"], row["status"], row["reboots"]))
                self.assertEqual(row["outcome"], row["class"])
                if host == "s16":
                    self.assertNotIn("link", row, "nothing was fetched")
                    continue
                self.assertEqual(f"{host}/{UPDATE_ID}.xml", row["link"])
                self.assertTrue(os.path.isfile(os.path.join(self.logs, row["link"])))
                self.assertRegex(row["duration"], r"^\d+$")
        self.assertIn("Update Package failed during execution.", page.rows["s07"]["meaning"])
        self.assertIn("FW-1: failed (1)", page.rows["s07"]["packages"])
        self.assertEqual("FW-1: success (0)AGENT-1: success (0)", page.rows["s03"]["packages"])
        self.assertIn("20 servers: 18 success, 1 failed, 1 unreachable.", self.first_report["html"])
        self.assertEqual({host: row["outcome"] for host, row in page.rows.items()},
                         {host: row["Outcome"] for host, row in markdown_rows(self.first_report["md"]).items()})

    def test_the_report_opens_in_chromium_without_errors(self):
        if browser.CHROMIUM is None:
            self.fail("chromium is not installed (scripts/prerequisites --tests installs it)")
        dom, console = browser.open_page("file://" + os.path.join(self.logs, UPDATE_ID + ".html") + "#sort=-reboots")
        self.assertEqual([], console)
        self.assertEqual("s01", list(HtmlReport(dom).rows)[0], "sorted by reboots, most first")


if __name__ == "__main__":
    if os.geteuid() != 0:
        # The hosts' namespaces are entered with nsenter, which needs root of this machine.
        print("fleet test: sandbox not available, skipping: needs root for nsenter", file=sys.stderr)
        sys.exit(77)
    if shutil.which("ansible-playbook") is None:
        print("ansible-playbook is not installed (Debian package ansible-core)", file=sys.stderr)
        sys.exit(1)
    unittest.main(argv=sys.argv[:1], verbosity=2)
