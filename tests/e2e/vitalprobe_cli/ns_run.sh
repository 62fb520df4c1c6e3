#!/bin/sh
# Runs a program inside private mount and host-name namespaces (the caller
# starts this script under unshare -mu) in which the fixed system folders are
# the test's:
#   ROOT/units    over /usr/lib/systemd/system
#   ROOT/etc      an upper layer over /etc (ROOT/etc.work its work folder)
#   ROOT/var_log  over /var/log
#   ROOT/tmp      over /tmp (last, so ROOT may lie below /tmp)
# and, when the file ROOT/empty_hostname exists, the host name is empty.
# Usage: ns_run.sh ROOT PROGRAM ARGS...   Exit status 97 when a set-up step fails.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
root=$1
shift
# The program may lie below /tmp (a build tree there): hold it open so that it
# can still be started once the test's folder hides /tmp.
prog=$1
shift
exec 9<"$prog" || exit 97
mount --make-rprivate / 2>/dev/null
mount --bind "$root/units" /usr/lib/systemd/system || exit 97
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$root/etc,workdir=$root/etc.work" /etc || exit 97
mount --bind "$root/var_log" /var/log || exit 97
mount --bind "$root/tmp" /tmp || exit 97
if [ -e "$root/empty_hostname" ]; then
  python3 -c 'import ctypes, sys; sys.exit(ctypes.CDLL(None).sethostname(b"", 0))' || exit 97
fi
exec /proc/self/fd/9 "$@"
