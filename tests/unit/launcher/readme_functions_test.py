#!/usr/bin/python3
"""The README's table of functions and parameters names what the library and the launcher offer:
the functions of zetcmd=list-da-functions (which does not name itself), those of runkivo --help,
and the parameters --help documents. Runs inside tests/sandbox/run.

usage: readme_functions_test.py README RUNKIVO
"""

import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

README, RUNKIVO = sys.argv[1], sys.argv[2]


def readme_tables():
    """The first cells of the two tables under "## Functions and parameters"."""
    with open(README, encoding="utf-8") as file:
        text = file.read()
    section = text.split("\n## Functions and parameters\n", 1)[1].split("\n## ", 1)[0]
    tables, current = [], []
    for line in section.splitlines():
        if line.startswith("|"):
            current.append(line)
        elif current:
            tables.append(current)
            current = []
    if current:
        tables.append(current)
    cells = []
    for table in tables[:2]:
        # Skip the heading and the rule below it.
        cells.append([re.match(r"\|\s*`([^`]+)`", row).group(1) for row in table[2:]])
    return cells


def run(*arguments):
    done = subprocess.run([RUNKIVO] + list(arguments), capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"runkivo {' '.join(arguments)} exited {done.returncode}: {done.stderr}")
    return done.stdout


class ReadmeFunctionTableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        functions, parameters = readme_tables()
        cls.functions = functions
        cls.parameters = [cell.split("=", 1)[0] for cell in parameters]
        cls.help = run("--help")

    def test_functions_are_those_the_library_lists_and_list_da_functions(self):
        listed = [f.get("name") for f in ET.fromstring(run("kivo", "zetcmd=list-da-functions")).iter("Function")]
        self.assertNotIn("list-da-functions", listed)
        self.assertEqual(sorted(listed + ["list-da-functions"]), sorted(self.functions))

    def test_functions_are_those_of_the_help(self):
        section = self.help.split("Functions (zetcmd=NAME):\n", 1)[1].split("\n\n", 1)[0]
        described = re.findall(r"^  (\S+)$", section, re.MULTILINE)
        self.assertEqual(sorted(self.functions), sorted(described))
        library = self.help.rsplit("with the functions:", 1)[1].split()
        self.assertEqual(sorted(self.functions), sorted(library))

    def test_parameters_are_those_of_the_help(self):
        section = self.help.split("Parameters of every function", 1)[1].split("Exit status:", 1)[0]
        documented = set(re.findall(r"^ +([a-z-]+)=", section, re.MULTILINE))
        self.assertEqual(sorted(documented), sorted(self.parameters))
        self.assertEqual(len(self.parameters), len(set(self.parameters)), "a parameter is listed twice")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
