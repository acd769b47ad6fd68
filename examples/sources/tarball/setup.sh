#!/bin/sh
# Installer of the example tarball package. Called as: setup.sh -a [-u|-x] [parameters...]
echo "Management tools 3.1 installer"
echo "switches: $*"
echo "Installing management tools ..."
sleep 1
echo "done"
exit 0
