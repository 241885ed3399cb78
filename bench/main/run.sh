#!/bin/sh
# The main window's benchmarks need an X display: without one the program runs on a private virtual screen.
prog="$1"
shift
if [ -z "$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$prog" "$@"
fi
exec "$prog" "$@"
