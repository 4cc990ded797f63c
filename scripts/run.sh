#!/usr/bin/env bash
# Builds the program and its tools (no tests, no benchmarks) in build-run/,
# creates the demo installation ./demo when it is missing, and shows the
# article table through the admin tool. Safe to run again: an existing demo
# is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-run -DQNB_BUILD_TESTS=OFF -DQNB_BUILD_BENCH=OFF >/dev/null
cmake --build build-run -j"$(nproc)"
qnbdbf=build-run/tools/qnbdbf

if [ ! -d demo ]; then
  # Built aside and renamed at the end, so a failed run leaves no half demo.
  rm -rf demo.new
  mkdir demo.new
  csv=$(mktemp -d)
  trap 'rm -rf "$csv"' EXIT

  cat >"$csv/arutor.csv" <<'EOF'
ARUKOD,ARUNEV,ME,AFA_JEL,AFA_SZAZ,NYILV_AR,FOGY_AR,FOGY_DAT,VTSZ,RNEV,IDNEV
ALMA001,Alma Jonatán I. osztály,kg,C,27,180,249,2024-09-02,0808,Alma,Jonatán alma
KORTE01,Körte Vilmos,kg,C,27,320,449,2024-09-02,0808,Körte,Vilmos körte
SZOLO01,"Szőlő, csemege fehér",kg,C,27,610,849,2024-09-05,0806,Szőlő,Csemegeszőlő
KAVE250,Kávé őrölt 250 g,db,C,27,1190,1590,2024-08-20,0901,Kávé,Őrölt kávé
FURESZ3,Fűrészlap 300 mm,db,C,27,2350,3290,2024-07-15,8202,Fűrészlap,Fűrészlap fára
TUZHELY,Tűzhely gáz 4 égős,db,C,27,89000,119900,2024-06-01,7321,Tűzhely,Gáztűzhely
EOF
  cat >"$csv/keszlet.csv" <<'EOF'
ARUKOD,RAKTAR,KESZL_DAT,SAKT_ME,SAKT_ERT
ALMA001,01,2024-09-02,420.500,75690.00
KORTE01,01,2024-09-02,135.250,43280.00
SZOLO01,01,2024-09-05,60,36600.00
KAVE250,01,2024-08-20,48,57120.00
FURESZ3,02,2024-07-15,12,28200.00
TUZHELY,02,2024-06-01,3,267000.00
EOF
  cat >"$csv/partner.csv" <<'EOF'
PARTKOD,PARTNEV,IR_SZAM,HELYSEG,UTCA_HSZ,ADOIG_SZ,VESZ,SZALL
0001,Gyümölcsös Kft.,6000,Kecskemét,Szegedi út 12.,12345678203,T,T
0002,Kovács és Társa Bt.,9021,Győr,Árpád út 5.,23456789108,T,F
0003,Őrség Vegyesbolt,9941,Őriszentpéter,Városszer 7.,34567890218,T,F
EOF
  cat >"$csv/kod.csv" <<'EOF'
SZOTARKOD,KOD,MEGNEVEZES
01,01,Főraktár
01,02,Műszaki raktár
02,K,Készpénz
02,A,Átutalás
EOF

  for t in arutor keszlet partner kod; do
    "$qnbdbf" create "demo.new/$t.dbf" --layout "$t" --with-indexes >/dev/null
    indexes=(demo.new/"$t"[0-9].ntx)
    "$qnbdbf" import "demo.new/$t.dbf" "$csv/$t.csv" --index "${indexes[@]}" >/dev/null
  done
  mv demo.new demo
  echo "Demo installation created in ./demo"
  echo
fi

"$qnbdbf" struct demo/arutor.dbf
echo
echo "Articles by name (demo/arutor2.ntx):"
"$qnbdbf" list demo/arutor.dbf --index demo/arutor2.ntx
