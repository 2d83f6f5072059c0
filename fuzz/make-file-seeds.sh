#!/usr/bin/env bash
# Makes the seed files of the database file fuzzer with a built kova-sql:
#   fuzz/make-file-seeds.sh build/release/tools/kova-sql/kova-sql
# Small pages keep the seeds small while every page kind still appears: tables with records
# over several pages, indexes, memo and BLOB values on their own pages, a compressed column, a
# dropped table's freed pages; plain and enciphered with the password the fuzzer opens with.
set -euo pipefail
shell=$1
out=$(cd "$(dirname "$0")" && pwd)/corpus/database_file
mkdir -p "$out"

long=$(printf 'Langer Text %.0s' {1..60})
content="
CREATE TABLE Namen (ID String(9), Name String(20), Vorname String(20), Jahrgang Integer, AK String(4), VereinID String(9));
CREATE INDEX NamenID ON Namen (ID);
CREATE INDEX NamenName ON Namen (Name, Vorname DESC);
CREATE TABLE Verein (ID String(9), Schule String(55));
CREATE TABLE Anhang (id AutoInc, a Integer, m Memo, g Blob, z Memo BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 5, PRIMARY KEY (id));
CREATE TABLE Weg (a Integer);
INSERT INTO Weg (a) VALUES (1);
DROP TABLE Weg;
INSERT INTO Verein (ID, Schule) VALUES (\"V00000001\", \"Grundschule Talheim\");
"
for i in $(seq 1 24); do
  content+="INSERT INTO Namen (ID, Name, Vorname, Jahrgang, AK, VereinID) VALUES (\"N116788$(printf %02d "$i")\", \"Name$i\", \"Vorname$i\", $((1995 + i % 10)), \"W41\", \"V00000001\");
"
done
content+="INSERT INTO Anhang (a, m, g, z) VALUES (1, \"kurz\", \"bytes\", \"$long\");
INSERT INTO Anhang (a, m, g, z) VALUES (2, \"$long\", \"$long\", NULL);
DELETE FROM Namen WHERE Jahrgang = 1996;
"

make_seed() {  # name, create options...
  local name=$1; shift
  rm -f "$out/$name"
  "$shell" --create "$@" --page-size 512 --extent 1 "$out/$name" > /dev/null
  printf '%s' "$content" | "$shell" "${@:1:2}" "$out/$name" > /dev/null
}

rm -f "$out/empty.kdb"
"$shell" --create --page-size 512 --extent 1 "$out/empty.kdb" > /dev/null
make_seed plain.kdb
make_seed enciphered.kdb --password fuzz --cipher 0
make_seed enciphered-twofish.kdb --password fuzz --cipher 5
ls -l "$out"
