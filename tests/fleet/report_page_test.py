#!/usr/bin/python3
"""The rollout's report page for a small fleet (a success, a restarted server, a failure, an
unreachable server and one never started), opened in headless chromium: no console output, rows
coloured by outcome, and a click on a header sorts by it, a second click the other way round.
Skips (77) when chromium is missing for a user other than root; for root (as in CI, where
scripts/prerequisites --tests installs it) a missing chromium is a failure.

usage: report_page_test.py SOURCE-DIR
"""

import importlib.util
import os
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv[1])
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

spec = importlib.util.spec_from_file_location(
    "fleet_report", os.path.join(SOURCE, "ansible", "plugins", "filter", "fleet_report.py"))
fleet_report = importlib.util.module_from_spec(spec)
spec.loader.exec_module(fleet_report)


def answer(status, outcome, reboots=0, message="", result="success", code=0):
    return {"status": status, "outcome": outcome, "status_message": message, "reboot_count": reboots,
            "packages": [{"release_id": "FW-1", "result": result, "result_code": code}]}


HOSTS = ["web-2", "db-1", "web-10", "cache-1", "mail-1"]
RECORDS = [
    {"wave_key": "0", "started": "100.0", "ended": "112.4", "failure": "", "log": "/r/web-2/fw.xml",
     "kivo": answer(0, "success")},
    {"wave_key": "0", "started": "100.0", "ended": "190.0", "failure": "", "log": "/r/db-1/fw.xml",
     "kivo": answer(0, "success", reboots=2)},
    {"wave_key": "2", "started": "200.0", "ended": "203.0", "log": "/r/web-10/fw.xml",
     "failure": "kivo applied: status 3072 (failed): Update Package failed during execution.",
     "kivo": answer(3072, "failed", message="Update Package failed during execution.", result="failed", code=1)},
    {"wave_key": "2", "started": "200.0"},
    None,
]
# A click script appended to the page: the order of the servers after each click, in the DOM.
CLICKS = """
<script>
var order = [];
function servers() {
  return Array.prototype.map.call(document.querySelectorAll('#fleet tbody tr'),
                                  function (row) { return row.getAttribute('data-server'); }).join(',');
}
function click(column) { document.querySelector('th[data-column=' + column + ']').click(); order.push(servers()); }
click('duration'); click('duration'); click('server');
document.body.setAttribute('data-order', order.join(' '));
</script>
"""


class ReportPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="kivo-report-")
        cls.page = fleet_report.fleet_html(HOSTS, RECORDS, "fw-2024-05", "/r")

    def open(self, text, fragment=""):
        path = os.path.join(self.temp.name, "report.html")
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        dom, console = browser.open_page("file://" + path + fragment)
        self.assertEqual([], console, "the page writes nothing to the console")
        return dom

    def test_the_page_is_self_contained_and_coloured_by_outcome(self):
        for outside in ("http:", "https:", "<link", " src="):
            self.assertNotIn(outside, self.page)
        dom = self.open(self.page)
        for server, outcome in (("web-2", "success"), ("db-1", "success"), ("web-10", "failed"),
                                ("cache-1", "unreachable"), ("mail-1", "not-started")):
            self.assertIn(f'<tr class="{outcome}" data-server="{server}">', dom)
        self.assertIn('<a href="web-10/fw.xml">web-10/fw.xml</a>', dom)
        self.assertIn("5 servers: 2 success, 1 failed, 1 unreachable, 1 not started.", dom)

    def test_a_click_on_a_header_sorts_by_it_and_a_second_click_reverses(self):
        dom = self.open(self.page.replace("</body>", CLICKS + "</body>"))
        # Empty cells go last either way; numbers compare as numbers (3 before 12).
        self.assertIn('data-order="web-10,web-2,db-1,cache-1,mail-1 db-1,web-2,web-10,cache-1,mail-1 '
                      'cache-1,db-1,mail-1,web-10,web-2"', dom)

    def test_the_address_can_ask_for_an_order(self):
        dom = self.open(self.page, "#sort=-reboots")
        self.assertLess(dom.index('data-server="db-1"'), dom.index('data-server="web-2"'))


if __name__ == "__main__":
    if browser.CHROMIUM is None:
        if os.geteuid() != 0:
            print("report page test: chromium is not installed, skipping", file=sys.stderr)
            sys.exit(77)
        print("chromium is not installed (scripts/prerequisites --tests installs it)", file=sys.stderr)
        sys.exit(1)
    unittest.main(argv=sys.argv[:1], verbosity=2)
