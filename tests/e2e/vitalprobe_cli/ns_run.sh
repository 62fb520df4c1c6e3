#!/bin/sh
# Runs a program inside private mount and host-name namespaces (the caller
# starts this script under unshare -mu) in which the fixed system folders are
# the test's:
#   ROOT/units    over /usr/lib/systemd/system
#   ROOT/etc      an upper layer over /etc (ROOT/etc.work its work folder)
#   ROOT/var_log  over /var/log
#   ROOT/tmp      over /tmp (last; folders of ROOT and PROGRAM below /tmp are
#                 bound back in)
# and, when the file ROOT/empty_hostname exists, the host name is empty.
# Usage: ns_run.sh ROOT PROGRAM ARGS...   Exit status 97 when a set-up step fails.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
root=$1
shift
prog=$1
shift
# The build tree and the test's folders may lie below /tmp: note which of
# its top folders they use and keep /tmp reachable through fd 8, so those
# folders can be bound back once the test's folder hides /tmp.
keep=""
for p in "$root" "$prog"; do
  case "$p" in
    /tmp/*) top=${p#/tmp/}; keep="$keep ${top%%/*}" ;;
  esac
done
exec 8</tmp || exit 97
mount --make-rprivate / 2>/dev/null
mount --bind "$root/units" /usr/lib/systemd/system || exit 97
mount -t overlay overlay -o "lowerdir=/etc,upperdir=$root/etc,workdir=$root/etc.work" /etc || exit 97
mount --bind "$root/var_log" /var/log || exit 97
mount --bind "$root/tmp" /tmp || exit 97
bound=" "
for top in $keep; do
  case "$bound" in *" $top "*) continue ;; esac
  bound="$bound$top "
  mkdir -p "/tmp/$top" && mount --no-canonicalize --bind "/proc/self/fd/8/$top" "/tmp/$top" || exit 97
done
exec 8<&-
if [ -e "$root/empty_hostname" ]; then
  python3 -c 'import ctypes, sys; sys.exit(ctypes.CDLL(None).sethostname(b"", 0))' || exit 97
fi
exec "$prog" "$@"
