#!/usr/bin/env python3
"""The engine's speed beside MuPDF's own text extraction (mutool draw -F stext), the floor no
converter built on MuPDF can beat.

One file at a time: each file is converted by tamsel-convert on one worker and extracted by
mutool, in turn, in the same run and pinned to the same core, so that a busy machine slows both
alike; the fastest of --repeat runs counts, and every file's ratio is printed. The same files are
converted again with all the workers, and both DOCX compared byte for byte.

The whole corpus: one tamsel-convert process given every file with --jobs N (all cores, then 4
when there are more), against mutool extracting the files one after another on one core.

    bench/convert_bench.py [--converter tamsel-convert] [--corpus DIR ...] [--repeat 3]
"""

import argparse
import filecmp
import os
import subprocess
import sys
import tempfile
import time

# The goals: no file over this ratio on one worker; the corpus with all cores under the floor.
MAX_FILE_RATIO = 3.0


def run(argv, core=None):
    """Wall seconds, peak resident MiB and exit code of a command, pinned to `core` if given."""
    if core is not None:
        argv = ["taskset", "-c", str(core), *argv]
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    return time.monotonic() - start, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def page_count(pdf):
    out = subprocess.run(["mutool", "info", pdf], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def floor_argv(pdf):
    return ["mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", pdf]


def knows_jobs(converter):
    out = subprocess.run([converter, "--help"], capture_output=True, text=True).stdout
    return "--jobs" in out


def per_file(args, pdfs, scratch, workers, jobs_option):
    """Rows of (name, pages, engine s, floor s, engine MiB, floor MiB, identical or None)."""
    rows = []
    extra = args.engine_args.split()
    one = (["--jobs", "1"] if jobs_option else []) + extra
    many = (["--jobs", str(workers)] if jobs_option else []) + extra
    for pdf in pdfs:
        name = os.path.basename(pdf)
        out1 = os.path.join(scratch, "one-" + name + ".docx")
        outn = os.path.join(scratch, "many-" + name + ".docx")
        engine, floor = [], []
        for _ in range(args.repeat):  # in turn, so that both meet the same load
            engine.append(run([args.converter, *one, pdf, "-o", out1], core=args.core))
            floor.append(run(floor_argv(pdf), core=args.core))
        e = min(engine, key=lambda r: r[0])
        f = min(floor, key=lambda r: r[0])
        identical = None
        if e[2] == 0 and jobs_option:
            r = run([args.converter, *many, pdf, "-o", outn])
            identical = r[2] == 0 and filecmp.cmp(out1, outn, shallow=False)
        rows.append((name, page_count(pdf), e[0] if e[2] == 0 else None, f[0], e[1], f[1], identical))
    return rows


def whole_corpus(args, pdfs, scratch, workers, jobs_option):
    """Wall seconds of the engine over every file at once with `workers` cores."""
    out = os.path.join(scratch, f"corpus-{workers}")
    os.makedirs(out, exist_ok=True)
    cores = f"0-{workers - 1}"
    jobs = (["--jobs", str(workers)] if jobs_option else []) + args.engine_args.split()
    best = None
    for _ in range(args.repeat):
        start = time.monotonic()
        subprocess.run(["taskset", "-c", cores, args.converter, *jobs, *pdfs, "-o", out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.monotonic() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def floor_corpus(args, pdfs):
    best = None
    for _ in range(args.repeat):
        start = time.monotonic()
        for pdf in pdfs:
            run(floor_argv(pdf), core=args.core)
        elapsed = time.monotonic() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(here, "..", "build", "release", "bin", "tamsel-convert"))
    parser.add_argument("--corpus", nargs="+", default=[os.path.join(here, "..", "..", "shared", "corpus")])
    parser.add_argument("--repeat", type=int, default=3, help="runs of each measure; the fastest counts")
    parser.add_argument("--core", type=int, default=0, help="the core of the one-at-a-time runs")
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="all the cores")
    parser.add_argument("--engine-args", default="", help='options for every conversion, e.g. "--ocr never"')
    args = parser.parse_args()

    pdfs = sorted(os.path.join(d, f) for d in args.corpus for f in os.listdir(d) if f.endswith(".pdf"))
    jobs_option = knows_jobs(args.converter)
    with tempfile.TemporaryDirectory() as scratch:
        rows = per_file(args, pdfs, scratch, args.workers, jobs_option)
        converted = [pdf for pdf, row in zip(pdfs, rows) if row[2] is not None]
        floor_all = floor_corpus(args, converted)
        corpus_times = [(n, whole_corpus(args, converted, scratch, n, jobs_option))
                        for n in sorted({args.workers, min(4, args.workers)}, reverse=True)]

    print(f"{'file':45} {'pages':>5} {'engine s':>9} {'stext s':>8} {'ratio':>6} {'engine MiB':>10}"
          f" {'stext MiB':>9} {'1 = N':>5}")
    over, engine_s, floor_s, ratios = [], 0.0, 0.0, []
    for name, pages, es, fs, em, fm, same in rows:
        same_text = "" if same is None else ("yes" if same else "NO")
        if es is None:
            print(f"{name:45} {pages:5} {'failed':>9} {fs:8.3f}")
            continue
        ratio = es / fs
        ratios.append(ratio)
        engine_s += es
        floor_s += fs
        if ratio > MAX_FILE_RATIO:
            over.append(name)
        print(f"{name:45} {pages:5} {es:9.3f} {fs:8.3f} {ratio:6.2f} {em:10.1f} {fm:9.1f} {same_text:>5}")
    print()
    print(f"one worker: engine {engine_s:.2f} s, floor {floor_s:.2f} s, ratio {engine_s / floor_s:.2f};"
          f" largest ratio {max(ratios):.2f}; over {MAX_FILE_RATIO:g}x: {len(over)} of {len(ratios)}"
          + (f" ({', '.join(over)})" if over else ""))
    if jobs_option:
        checked = [r[6] for r in rows if r[6] is not None]
        print(f"1 and {args.workers} workers give the same bytes: {sum(checked)} of {len(checked)} files")
    for workers, seconds in corpus_times:
        print(f"whole corpus, {workers} cores: engine {seconds:.2f} s wall, floor on one core {floor_all:.2f} s,"
              f" ratio {seconds / floor_all:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
