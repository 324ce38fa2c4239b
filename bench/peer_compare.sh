#!/bin/sh
# Runs bench/peer_compare.py (Lumora beside VTK's fixed-point ray caster) in
# a virtual X display, at low priority so other work on the machine goes on.
# Needs a release build of lumora-bench and lumora-samples, and VTK 9 for
# Python (benchmark only: apt-get install python3-vtk9); without VTK the
# script says so and stops. Arguments go to peer_compare.py.
#   sh bench/peer_compare.sh [--rounds 2] [--repeats 2] [--volumes bench,skull]
cd "$(dirname "$0")/.." || exit 1
exec nice -n 10 xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 bench/peer_compare.py "$@"
