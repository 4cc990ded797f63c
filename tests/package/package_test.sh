#!/usr/bin/env bash
# The installation and the Debian package as an administrator gets them.
#
#   package_test.sh man   BUILD SOURCE   every manual page through groff -ww
#   package_test.sh deb   BUILD SOURCE   cmake --install, cpack, dpkg-deb -I/-c,
#                                        lintian, the packaged programs run
#
# Prints "N passed, N failed" and exits 1 on any failure.
set -uo pipefail
what=$1 build=$2 source=$3
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local d=$1; shift
  if "$@"; then pass; else fail "$d"; fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

man_pages() {
  for page in qnb_z624 qnbdbf qnbdemo qnbnav; do
    local src="$source/man/$page.1"
    if [ ! -f "$src" ]; then fail "man/$page.1 is missing"; continue; fi
    local warnings
    warnings=$(groff -man -ww -z "$src" 2>&1)
    if [ -z "$warnings" ]; then pass; else fail "groff warns on $page.1:"; echo "$warnings"; fi
    # Each page has the sections an administrator looks for.
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT '"EXIT STATUS"' EXAMPLES; do
      check "$page.1 has the section $section" grep -q "^\.SH $section" "$src"
    done
  done
  # The program's page documents every variable it reads and the set-up.
  for v in QNB_DRIVES QNB_WORK PATH_DBF PATH_NTX PATH_PRN RAM_PATH QNB_KODOL STATION \
           QNB_LPT1 QNB_LPT2 QNB_KEYS QNB_SCREEN_LOG QNB_FAULT QNB_FAULT_FS QNB_SYSLOG_SOCKET; do
    check "qnb_z624.1 documents $v" grep -q "$v" "$source/man/qnb_z624.1"
  done
  check "qnb_z624.1 walks through a real installation's set-up" \
    grep -q '^\.SH "SETTING UP AN INSTALLATION"' "$source/man/qnb_z624.1"
  check "qnbdbf.1 documents check-installation" grep -q 'check\\-installation' "$source/man/qnbdbf.1"
  check "qnbnav.1 says what to do with an ABORTED report" \
    grep -q '^\.SH "ABORTED REPORTS"' "$source/man/qnbnav.1"
}

deb() {
  # cmake --install: the programs in bin/, the pages in share/man/man1.
  check "cmake --install" cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  for f in bin/qnb_z624 bin/qnbdbf bin/qnbdemo bin/qnbnav; do
    check "installed $f is executable" test -x "$tmp/prefix/$f"
  done
  for p in qnb_z624 qnbdbf qnbdemo qnbnav; do
    check "installed man page $p.1.gz" gzip -t "$tmp/prefix/share/man/man1/$p.1.gz"
  done

  # The package.
  if ! (cd "$build" && cpack -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1); then
    fail "cpack -G DEB"; cat "$tmp/cpack.log"; return
  fi
  pass
  local debs=("$tmp"/out/qnb_*.deb)
  if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "one qnb_*.deb built"; return; fi
  local deb=${debs[0]}
  local info contents
  info=$(dpkg-deb -I "$deb")
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  check "Package: qnb" grep -q '^ Package: qnb$' <<<"$info"
  check "Recommends: cups-client" grep -q '^ Recommends: cups-client$' <<<"$info"
  # The dependencies are the runtime libraries the programs link, nothing else.
  local depends
  depends=$(sed -n 's/^ Depends: //p' <<<"$info" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort)
  for lib in libc6 libncursesw6 libtinfo6 libstdc++6 libgcc-s1 libxml2 libssl3 libcurl4; do
    check "Depends on $lib" grep -qx "$lib" <<<"$depends"
  done
  local extra
  extra=$(grep -vxE 'libc6|libncursesw6|libtinfo6|libstdc\+\+6|libgcc-s1|libxml2|libssl3|libcurl4' <<<"$depends")
  check "no other dependency (${extra//$'\n'/ })" test -z "$extra"
  for f in ./usr/bin/qnb_z624 ./usr/bin/qnbdbf ./usr/bin/qnbdemo ./usr/bin/qnbnav \
           ./usr/share/man/man1/qnbnav.1.gz ./usr/lib/systemd/system/qnbnav.service \
           ./usr/lib/systemd/system/qnbnav.timer \
           ./usr/share/qnb/nav/schemas/invoiceData-all.xsd \
           ./usr/share/qnb/nav/schemas/OSA/3.0/invoiceApi.xsd \
           ./usr/share/qnb/nav/LICENCE-Online-Invoice.md ./usr/share/qnb/nav/LICENCE-Common.md \
           ./usr/share/man/man1/qnb_z624.1.gz ./usr/share/man/man1/qnbdbf.1.gz \
           ./usr/share/man/man1/qnbdemo.1.gz ./usr/share/doc/qnb/copyright \
           ./usr/share/doc/qnb/changelog.Debian.gz; do
    check "package holds $f" grep -qx "$f" <<<"$contents"
  done
  check "nothing outside /usr" test -z "$(grep -v '^\./usr/' <<<"$contents" | grep -vx './')"

  # lintian: no error (warnings and notes are shown, not failed).
  if lintian --fail-on error --allow-root "$deb" >"$tmp/lintian.log" 2>&1; then
    pass
  else
    fail "lintian reports errors"
  fi
  cat "$tmp/lintian.log"

  # The packaged programs run from where they are installed.
  dpkg-deb -x "$deb" "$tmp/root"
  for p in qnb_z624 qnbdbf qnbdemo qnbnav; do
    check "packaged $p --version" grep -q "^$p " <<<"$("$tmp/root/usr/bin/$p" --version)"
  done
  # qnbdemo's launcher starts the qnb_z624 installed beside it.
  check "packaged qnbdemo init" "$tmp/root/usr/bin/qnbdemo" init "$tmp/demo" --articles 40
  check "the demo's launcher names the installed program" \
    grep -q "$tmp/root/usr/bin/qnb_z624" "$tmp/demo/qnb"
  check "packaged qnbdbf check-installation on the demo" \
    "$tmp/root/usr/bin/qnbdbf" check-installation "$tmp/demo/qnb.env"
}

case $what in
  man) man_pages ;;
  deb) deb ;;
  *) echo "usage: package_test.sh man|deb BUILD SOURCE" >&2; exit 2 ;;
esac
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
