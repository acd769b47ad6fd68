"""Small bundles of self-contained packages for the launcher's Python tests."""

import os
import shutil

# A package that exits with its code on the first run (0 success, 1 failure, 2 reboot required,
# 4 run again after the reboot) and with 0 on later runs.
PACKAGE = ("#!/bin/sh\necho \"package $(basename \"$0\") ran\"\n"
           "if [ -e \"$0.ran\" ]; then exit 0; fi\n: > \"$0.ran\"\nexit {code}\n")


def write_bundle(directory, codes, os_code="LIN", extra=()):
    """Makes directory a bundle of packages P1, P2, ... exiting with codes, then the files in extra
    (name, path to copy or None for a package left out); returns the update's parameters."""
    os.mkdir(directory)
    contents = ""
    for number, code in enumerate(codes, 1):
        path = os.path.join(directory, f"P{number}.BIN")
        with open(path, "w", encoding="ascii") as script:
            script.write(PACKAGE.format(code=code))
        os.chmod(path, 0o755)
        contents += f'<Package releaseID="P{number}" path="P{number}.BIN" packageType="LLXP"/>'
    for file_name, source in extra:
        if source:
            shutil.copy(source, os.path.join(directory, file_name))
        contents += f'<Package releaseID="{file_name.split(".")[0].upper()}" path="{file_name}"/>'
    with open(os.path.join(directory, "bundle.xml"), "w", encoding="ascii") as definition:
        definition.write(f'<?xml version="1.0"?><SoftwareBundle><Contents>{contents}</Contents>'
                         f'<TargetOSes><OperatingSystem osCode="{os_code}"/></TargetOSes>'
                         "</SoftwareBundle>")
    return [f"bundlepath={directory}", "bundle=bundle.xml", "zetusrinfo=launcher-test"]
