"""Whole-process comparison of kova-sql with sqlite3 and sqlcipher: every workload of
workloads.py runs as one shell process per engine on a fresh copy of the same base database,
interleaved over several rounds. Prints the median wall time and the peak resident memory per
engine with the ratios, and checks that the engines agree on every result (the script's output,
plus the table Namen after the workloads that change it).

Run through compare.sh, which installs the comparison shells.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import workloads as wl

PASSWORD = "quorbel"
CHECK_TABLE = ["SELECT ID, Name, Vorname, Jahrgang, AK, Disziplin1, Disziplin2, Disziplin3, Staffel, VereinID "
               "FROM Namen;"]


class Engine:
    def __init__(self, name, program):
        self.name = name
        self.program = program

    def command(self, db, create=False):
        if self.name == "kova":
            return [self.program] + (["--create"] if create else []) + ["--password", PASSWORD, "--no-header", db]
        return [self.program, "-batch", "-bail", db]

    def script(self, statements):
        text = wl.for_engine(self.name, statements)
        if self.name == "kova":
            return text
        prefix = ".mode tabs\n.nullvalue NULL\nPRAGMA synchronous=OFF;\n"
        if self.name == "sqlcipher":
            prefix = f"PRAGMA key='{PASSWORD}';\n" + prefix
        return prefix + text


def run(engine, db, script_file, out_file, create=False):
    """Runs one shell process; returns (seconds, peak resident KiB). Fails on a non-zero exit.

    The peak comes from /usr/bin/time, a small parent: the rusage of a child forked from this
    interpreter would count the interpreter's own pages."""
    usage_file = out_file + ".rusage"
    command = ["/usr/bin/time", "-f", "%M", "-o", usage_file] + engine.command(db, create)
    with open(script_file, "rb") as stdin, open(out_file, "wb") as stdout, open(out_file + ".err", "wb") as stderr:
        start = time.perf_counter()
        status = subprocess.call(command, stdin=stdin, stdout=stdout, stderr=stderr)
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{engine.name} failed (exit {status}) on {script_file}:\n"
                 + Path(out_file + ".err").read_text(errors="replace")[:2000])
    return seconds, int(Path(usage_file).read_text().split()[-1])


def normalised(engine, out_file):
    """The output's lines, sorted (rows that tie in an ORDER BY may come in either order)."""
    lines = Path(out_file).read_text(encoding="utf-8", errors="replace").splitlines()
    if engine.name == "sqlcipher" and lines[:1] == ["ok"]:
        lines = lines[1:]  # newer versions answer PRAGMA key
    return sorted(line.rstrip() for line in lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kova-sql", required=True)
    parser.add_argument("-n", type=int, default=2000, help="rows of Namen (default 2000)")
    parser.add_argument("--runs", type=int, default=3, help="rounds per workload (default 3)")
    parser.add_argument("--only", default="", help="comma-separated workload keys (default: all)")
    parser.add_argument("--engines", default=",".join(wl.ENGINES), help="comma-separated engines (kova first)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder and print its path")
    args = parser.parse_args()

    programs = {"kova": args.kova_sql, "sqlite3": "sqlite3", "sqlcipher": "sqlcipher"}
    engines = [Engine(name, programs[name]) for name in args.engines.split(",")]
    chosen = [w for w in wl.workloads(args.n) if not args.only or w.key in args.only.split(",")]
    work = Path(tempfile.mkdtemp(prefix="kova_whole_process_"))
    failed = False
    try:
        # Base databases, made once per engine and copied before every timed run.
        bases = {}
        for engine in engines:
            for base, statements in (("template", wl.template_statements()), ("filled", wl.filled_statements(args.n))):
                if not any(w.base == base for w in chosen):
                    continue
                db = str(work / f"{base}.{engine.name}.db")
                script = work / f"{base}.{engine.name}.sql"
                script.write_text(engine.script(statements), encoding="utf-8")
                run(engine, db, str(script), str(work / "base.out"), create=True)
                bases[(base, engine.name)] = db

        times = {}
        memory = {}
        digests = {}
        for round_no in range(args.runs):
            for w in chosen:
                # Rotate the order so that no engine always runs right after another one.
                order = engines[round_no % len(engines):] + engines[:round_no % len(engines)]
                for engine in order:
                    script = work / f"{w.key}.{engine.name}.sql"
                    if round_no == 0:
                        script.write_text(engine.script(w.script), encoding="utf-8")
                    db = str(work / f"run.{engine.name}.db")
                    shutil.copyfile(bases[(w.base, engine.name)], db)
                    out = str(work / f"{w.key}.{engine.name}.out")
                    seconds, peak = run(engine, db, str(script), out)
                    times.setdefault((w.key, engine.name), []).append(seconds)
                    memory.setdefault((w.key, engine.name), []).append(peak)
                    if round_no == 0:
                        rows = normalised(engine, out)
                        # What a changing workload left behind must agree as well.
                        check = work / f"check.{engine.name}.sql"
                        check.write_text(engine.script(CHECK_TABLE), encoding="utf-8")
                        run(engine, db, str(check), out + ".table")
                        rows += ["--- Namen ---"] + normalised(engine, out + ".table")
                        digests[(w.key, engine.name)] = (hashlib.sha256("\n".join(rows).encode()).hexdigest(),
                                                         len(rows))

        name_width = max(len(e.name) for e in engines)
        header = f"{'':3} {'workload':44}" + "".join(f" {e.name + ' s':>{name_width + 8}}" for e in engines)
        header += "".join(f" {'kova/' + e.name:>{name_width + 6}}" for e in engines[1:])
        header += "".join(f" {e.name + ' MiB':>{name_width + 6}}" for e in engines) + "  same rows"
        # Times mean little on a busy machine; say how busy it was.
        load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
        print(f"N = {args.n}, median of {args.runs} runs, wall time of the whole process, peak resident memory "
              f"(load average {load} on {os.cpu_count()} cores)")
        print(header)
        for w in chosen:
            med = {e.name: statistics.median(times[(w.key, e.name)]) for e in engines}
            line = f"{w.key:3} {w.title[:44]:44}" + "".join(f" {med[e.name]:{name_width + 8}.3f}" for e in engines)
            line += "".join(f" {med[engines[0].name] / med[e.name]:{name_width + 5}.1f}x" for e in engines[1:])
            line += "".join(f" {max(memory[(w.key, e.name)]) / 1024:{name_width + 6}.1f}" for e in engines)
            agreed = len({digests[(w.key, e.name)][0] for e in engines}) == 1
            line += "  yes" if agreed else "  NO"
            if not agreed:
                failed = True
                line += " (" + ", ".join(f"{e.name}: {digests[(w.key, e.name)][1]} lines" for e in engines) + ")"
            print(line, flush=True)
        if failed:
            print(f"engines disagree; outputs are in {work}", file=sys.stderr)
            args.keep = True
    finally:
        if args.keep:
            print(f"work folder: {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
