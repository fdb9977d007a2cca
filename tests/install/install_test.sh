#!/bin/sh
# Installs a build into a scratch DESTDIR as `make install` does, then checks
# the layout and runs the installed binaries on the installed example from a
# working directory of their own.
#   install_test.sh CMAKE BUILD_DIR VERSION BINARY...
set -u
cmake=$1 build=$2 version=$3
shift 3

fail() { echo "FAIL: $*" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/mcsq-install.XXXXXX") || fail "no scratch directory"
trap 'rm -rf "$root"' EXIT
prefix=/usr/local
DESTDIR="$root/dest" "$cmake" --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; fail "cmake --install"; }
dest=$root/dest$prefix

# Exactly these files, nothing of the build or the tests.
expected=$(
  for binary in "$@"; do echo "bin/$binary" "share/man/man1/$binary.1"; done | tr ' ' '\n'
  echo share/doc/mcsq/examples/two_ies.json
  echo share/doc/mcsq/examples/two_ies.uncertainty.json
)
laid_out=$(cd "$dest" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$laid_out" = "$(echo "$expected" | LC_ALL=C sort)" ] ||
  fail "installed files:
$laid_out
expected:
$expected"
grep -q "^\.TH MCSQ 1 .*\"mcsq $version\"" "$dest/share/man/man1/mcsq.1" ||
  fail "the manual page does not carry version $version"

for binary in "$@"; do
  bin=$dest/bin/$binary
  [ -x "$bin" ] || fail "$bin is not executable"
  work=$root/work-$binary
  mkdir "$work" && cd "$work" || fail "cannot enter $work"

  "$bin" --version >version.out 2>version.err
  status=$?
  [ $status -eq 0 ] || fail "$binary --version: exit status $status"
  # The version, then the engine named as the engine notice names it.
  [ "$(sed -n 1p version.out)" = "mcsq $version" ] ||
    fail "$binary --version printed: $(cat version.out)"
  notice=$(sed -n 2p version.out)
  case "$binary:$notice" in
    mcsq:"CUDD wrapper loaded." | *:"CUDD wrapper not loaded; using the fallback BDD engine"*) ;;
    *) fail "$binary --version does not name its engine: $(cat version.out)" ;;
  esac
  [ "$(wc -l <version.out)" -eq 2 ] || fail "$binary --version printed: $(cat version.out)"
  [ -s version.err ] && fail "$binary --version wrote to standard error: $(cat version.err)"

  "$bin" --json_file "$dest/share/doc/mcsq/examples/two_ies.json" --mcs_limit 4 \
    --output_filename two_ies.out >run.out 2>run.err
  status=$?
  [ $status -eq 0 ] || fail "$binary on the example: exit status $status: $(cat run.err)"
  grep -qx "Total Frequency :  0.008224877500000002" run.out ||
    fail "$binary on the example: no total in
$(cat run.out)"
  [ "$(tail -n 2 two_ies.out.csv)" = "LOOP,6.9000E-03,0.0000E+00,6.9000E-03
SGTR,1.2250E-03,1.0000E-04,1.3249E-03" ] || fail "$binary: summary file
$(cat two_ies.out.csv)"
  grep -qx "Frequency for :  SGTR = 0.0013248775000000003" two_ies.out || fail "$binary: results file"

  "$bin" --json_file "$dest/share/doc/mcsq/examples/two_ies.json" --mcs_limit 4 \
    --uncertainty "$dest/share/doc/mcsq/examples/two_ies.uncertainty.json" --samples 100 \
    --no-progress --output_filename sampled.out >sampled.log 2>sampled.err ||
    fail "$binary on the example's uncertainty file: $(cat sampled.err)"
  grep -q "^Total,," sampled.out.uncertainty.csv ||
    fail "$binary: no total in the uncertainty file
$(cat sampled.out.uncertainty.csv)"
done
echo "installed and ran: $*"
