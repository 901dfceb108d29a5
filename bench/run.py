#!/usr/bin/env python3
"""The benchmark suite: start-up time and memory of the client against the bare WebKitGTK
floor programs, tab-switch cost and idle CPU, printed as one table. The floor programs run
their web process sandboxed like the client (the sandbox alone costs some 40 MiB of PSS),
except the one marked "no sandbox".

    python3 bench/run.py [BUILD_DIR] [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "gui"))

import qoxgui  # noqa: E402
from qoxgui import Display, Program, Site, close_to, wait_until  # noqa: E402
from proctree import cpu_seconds, descendants, pss_mib  # noqa: E402,F401


def beacon_page(n):
    color = qoxgui.PAGE_COLORS[n]
    return (f'<!DOCTYPE html><html><head><meta charset="utf-8"><title>{n}</title></head>'
            f'<body style="margin:0;background:rgb{color}"><h1>page {n}</h1><script>'
            f'addEventListener("load", () => fetch("/loaded/{n}"));</script></body></html>')


def beacon_site(address):
    pages = {"/": "<html><body>home</body></html>"}
    for n in range(1, 11):
        pages[f"/rj/{n}.htm"] = beacon_page(n)
        pages[f"/loaded/{n}"] = "ok"
    return Site(address, pages=pages)


def loaded(site, n):
    with site.lock:
        for path, _, t in site.requests:
            if path == f"/loaded/{n}":
                return t
    return None


def run_once(display, site, build, kind):
    """Starts one program; returns (seconds to page 2 loaded, PSS MiB with all loaded, proc)."""
    with site.lock:
        site.requests.clear()
    if kind == "qox":
        program = Program(display, directory=None)
        program.start()
        proc = program.proc
    else:
        count, mode = {"bare": (1, "related"), "bare unsandboxed": (1, "related"),
                       "ten independent": (10, "independent"),
                       "ten related": (10, "related")}[kind]
        program = Program(display, binary="qox")  # only for its environment and temp dirs
        proc = subprocess.Popen([os.path.join(build, "bench", "qox_bare_view"),
                                 site.address, str(count), mode,
                                 "plain" if kind == "bare unsandboxed" else "sandbox"],
                                env=program.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        program.proc = proc
    start = time.time()
    pages = [2] if kind.startswith("bare") else range(1, 11)
    ok = wait_until(lambda: all(loaded(site, n) for n in pages), 30, 0.02)
    first = (loaded(site, 2) or time.time()) - start
    if not ok:
        first = float("nan")
    time.sleep(3)
    memory = pss_mib(proc.pid)
    return first, memory, program


def measure(display, site, build, kind, runs):
    times, memories = [], []
    for _ in range(runs):
        first, memory, program = run_once(display, site, build, kind)
        times.append(first)
        memories.append(memory)
        program.cleanup()
    return statistics.median(times), statistics.median(memories)


def tab_switch(display, site):
    """Requests made by tab presses, and the time from a tab's release to its page on screen."""
    program = Program(display).start()
    wid = program.window_id()
    ox, oy = program.geometry(wid)[:2]
    wait_until(lambda: all(loaded(site, n) for n in range(1, 11)), 30)
    time.sleep(1)
    before = len(site.paths())
    delays = []
    for n in (5, 3, 8, 1, 10, 2):
        display.move(ox + 95 * n - 50, oy + 20)
        display.down()
        display.up()
        t = time.time()
        wait_until(lambda: close_to(display.screenshot().at(ox + 500, oy + 380),
                                    qoxgui.PAGE_COLORS[n]), 5, 0.0)
        delays.append(time.time() - t)
    requests = len(site.paths()) - before
    # idle: the window shown, the hover timers ticking
    display.move(5, 5)
    time.sleep(5)  # the shown pages settle, as in bench/idle_cpu.py
    # Three spans of 30 s, the median: one span is only some 100 clock ticks of CPU.
    spans = []
    for _ in range(3):
        c0, t0 = cpu_seconds(program.proc.pid), time.time()
        time.sleep(30)
        spans.append((cpu_seconds(program.proc.pid) - c0) / (time.time() - t0) * 100)
    idle = statistics.median(spans)
    program.cleanup()
    return requests, statistics.median(delays), idle


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    qoxgui.BUILD_DIR = build
    display = Display()
    site = beacon_site(qoxgui.build_setting(build, "QOX_SITE_ADDRESS"))
    try:
        rows = {}
        for kind in ("qox", "bare", "bare unsandboxed", "ten related", "ten independent"):
            rows[kind] = measure(display, site, build, kind, args.runs)
        requests, switch, idle = tab_switch(display, site)
    finally:
        site.close()
        display.close()
    q_time, q_mem = rows["qox"]
    b_time, b_mem = rows["bare"]
    print(f"{'program':<34}{'page 2 loaded':>15}{'vs bare':>9}{'PSS, all loaded':>17}{'vs bare':>9}")
    for kind, label in (("qox", "qox (ten related views)"), ("bare", "bare, one view"),
                        ("bare unsandboxed", "bare, one view, no sandbox"),
                        ("ten related", "bare, ten related views"),
                        ("ten independent", "bare, ten independent views")):
        t, m = rows[kind]
        print(f"{label:<34}{t * 1000:>12.0f} ms{t / b_time:>8.2f}x{m:>13.0f} MiB{m / b_mem:>8.2f}x")
    print()
    print(f"qox vs ten independent views, memory: {q_mem / rows['ten independent'][1]:.2f}x")
    print(f"tab switch: {requests} requests for 6 presses; release to new page on screen "
          f"{switch * 1000:.0f} ms (median, screenshot-bound)")
    print(f"idle CPU of the whole process tree, median of three 30 s spans: {idle:.2f}% "
          "of one core")


if __name__ == "__main__":
    main()
