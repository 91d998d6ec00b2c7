#!/bin/sh
# Runs a command in a network namespace of its own, with only a loopback
# interface: port 111, broadcasts and multicast stay inside it. Exits 77
# (the test is skipped) where no namespace can be made (not root).
if ! unshare -n true 2>/dev/null; then
  echo "in_netns: cannot make a network namespace here (needs root)"
  exit 77
fi
exec unshare -n sh -c 'ip link set lo up && exec "$@"' in_netns "$@"
