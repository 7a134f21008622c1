#!/usr/bin/env python3
"""Prints the rows of peers_bench's JSON output as a table, each row with its ratio to its peer.

usage: peer_table.py RESULTS.json   (rows named "<row>/<size>/ours" and "<row>/<size>/peer")
"""
import json
import sys


def main():
    with open(sys.argv[1]) as f:
        results = json.load(f)["benchmarks"]
    times = {}
    order = []
    for b in results:
        # With repetitions only the median is kept.
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        row, size, side = name.rsplit("/", 2)
        key = (row, size)
        if key not in times:
            times[key] = {}
            order.append(key)
        if b.get("run_type") == "aggregate" or side not in times[key]:
            times[key][side] = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[
                b["time_unit"]]
    print(f"| {'row':24} | {'size':9} | {'ours ms':>9} | {'peer ms':>9} | {'ratio':>6} |")
    print(f"|{'-' * 26}|{'-' * 11}|{'-' * 11}|{'-' * 11}|{'-' * 8}|")
    for key in order:
        t = times[key]
        ours, peer = t.get("ours"), t.get("peer")
        ratio = f"{ours / peer:6.2f}" if ours and peer else "     -"
        fmt = lambda v: f"{v:9.3f}" if v is not None else "        -"
        print(f"| {key[0]:24} | {key[1]:9} | {fmt(ours)} | {fmt(peer)} | {ratio} |")


if __name__ == "__main__":
    main()
