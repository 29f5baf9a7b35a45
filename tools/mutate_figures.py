#!/usr/bin/env python3
"""The score of the tree from the journals of several mutation runs, running nothing.

Each mutant's result is taken from any journal given for the same source text (a kill holds, as
tests are only added, never weakened); the equivalents are those of tools/mutants-equivalent.txt
as it stands. Prints a table per folder and per file.

  tools/mutate_figures.py [--older PATH=SHA1 ...] JOURNAL...

--older also takes the results of an earlier text of PATH (its SHA-1), for a source changed in a
few lines after its mutants ran; mutants whose identity changed with it show as not run."""
import argparse
import collections
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mutate  # noqa: E402

RANK = {"killed": 3, "timed out": 3, "not built": 2, "survived": 1}
COLUMNS = ["killed", "timed out", "survived", "not built", "equivalent", "not run"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--older", action="append", default=[], metavar="PATH=SHA1")
    parser.add_argument("journals", nargs="+")
    args = parser.parse_args()
    os.chdir(mutate.TOP)
    texts, mutants = mutate.all_mutants()
    hashes = {path: mutate.source_hash(text) for path, text in texts.items()}
    older = dict(entry.split("=", 1) for entry in args.older)
    equivalents, _ = mutate.read_equivalents()
    best = {}
    for journal in args.journals:
        with open(journal, encoding="utf-8") as f:
            for line in f:
                try:
                    record = json.loads(line)
                except ValueError:
                    continue
                path, source = record.get("path"), record.get("source")
                if source not in (hashes.get(path), older.get(path)):
                    continue
                kept = best.get(record["identity"])
                if kept is None or RANK.get(record["status"], 0) > RANK.get(kept["status"], 0):
                    best[record["identity"]] = record
    per_file = collections.defaultdict(collections.Counter)
    for m in mutants:
        ident = m.identity()
        status = "equivalent" if ident in equivalents else best.get(ident, {}).get(
            "status", "not run")
        per_file[m.path][status] += 1
    per_folder = collections.defaultdict(collections.Counter)
    for path, counts in per_file.items():
        per_folder[mutate.folder_of(path)] += counts

    def row(name, counts):
        detected = counts["killed"] + counts["timed out"]
        decided = detected + counts["survived"]
        score = "%.1f %%" % (100.0 * detected / decided) if decided else "-"
        return "| %s | %d | %s | %s |" % (name, sum(counts.values()),
                                          " | ".join(str(counts[c]) for c in COLUMNS), score)

    print("| | mutants | " + " | ".join(COLUMNS) + " | score |")
    total = collections.Counter()
    for name, counts in sorted(per_folder.items()):
        print(row(name, counts))
        total += counts
    print(row("together", total))
    print()
    for path, counts in sorted(per_file.items()):
        print(row(path, counts))


if __name__ == "__main__":
    main()
