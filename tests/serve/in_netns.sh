#!/bin/sh
# Runs a command in a network namespace of its own, with only a loopback
# interface: port 111, broadcasts and multicast stay inside it; and in a
# mount namespace of its own, so a test may mount a private /run (for a
# D-Bus and avahi-daemon of its own). Exits 77 (the test is skipped) where
# no namespace can be made (not root).
if ! unshare -n -m --propagation private true 2>/dev/null; then
  echo "in_netns: cannot make a network namespace here (needs root)"
  exit 77
fi
export KV_IN_NETNS=1
exec unshare -n -m --propagation private sh -c 'ip link set lo up && exec "$@"' in_netns "$@"
