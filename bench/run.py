#!/usr/bin/env python3
"""The benchmark suite: start-up time and memory of the client against the bare WebKitGTK
floor programs, tab-switch cost and idle CPU, printed as one table; then the same with ten
large pages of documentation instead of the demo's tiny ones. The floor programs run their
web process sandboxed like the client (the sandbox alone costs some 40 MiB of PSS), except
the one marked "no sandbox"; those marked "like qox" also draw as the client does, with
hardware acceleration policy never, which is the like-for-like floor.

    python3 bench/run.py [BUILD_DIR] [--runs N] [--pages demo|heavy|both]

The floor program bench/bare_view.c is not part of the default build: this configures
BUILD_DIR with -DQOX_BUILD_BENCH=ON where it is off, and builds it.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "gui"))

import qoxgui  # noqa: E402
from qoxgui import Display, Program, Site, close_to, wait_until  # noqa: E402
from proctree import cpu_seconds, descendants, pss_mib  # noqa: E402,F401


# The floor programs: views, related or independent, sandbox, drawing.
FLOORS = {
    "bare": (1, "related", "sandbox", "composited"),
    "bare like qox": (1, "related", "sandbox", "never"),
    "bare unsandboxed": (1, "related", "plain", "composited"),
    "ten related": (10, "related", "sandbox", "composited"),
    "ten related like qox": (10, "related", "sandbox", "never"),
    "ten independent": (10, "independent", "sandbox", "composited"),
    "ten independent like qox": (10, "independent", "sandbox", "never"),
}

DOCS = "/usr/share/doc/nodejs/api"  # the nodejs package's API pages


def beacon(n):
    return f'<script>addEventListener("load", () => fetch("/loaded/{n}"));</script>'


def beacon_page(n):
    color = qoxgui.PAGE_COLORS[n]
    return (f'<!DOCTYPE html><html><head><meta charset="utf-8"><title>{n}</title></head>'
            f'<body style="margin:0;background:rgb{color}"><h1>page {n}</h1>{beacon(n)}'
            '</body></html>')


def beacon_site(address):
    pages = {"/": "<html><body>home</body></html>"}
    for n in range(1, 11):
        pages[f"/rj/{n}.htm"] = beacon_page(n)
        pages[f"/loaded/{n}"] = "ok"
    return Site(address, pages=pages)


def heavy_pages(docs):
    """The names of the documentation's ten largest pages, or None where it has not ten."""
    try:
        names = [f for f in os.listdir(docs) if f.endswith(".html") and f != "all.html"]
    except OSError:
        return None
    names.sort(key=lambda f: -os.path.getsize(os.path.join(docs, f)))
    return names[:10] if len(names) >= 10 else None


def heavy_site(address, docs, names):
    """The pages with their own style sheets and script; the one off-machine style sheet
    (web fonts) is dropped, so that nothing waits on the internet."""
    pages = {"/": "<html><body>home</body></html>"}
    for n, name in enumerate(names, 1):
        with open(os.path.join(docs, name), encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r'<link rel="stylesheet" href="https?://[^"]*">', "", text)
        pages[f"/rj/{n}.htm"] = text.replace("</body>", beacon(n) + "</body>", 1)
        pages[f"/loaded/{n}"] = "ok"
    types = {".css": "text/css", ".js": "text/javascript", ".svg": "image/svg+xml"}
    behaviour = {}
    assets = os.path.join(docs, "assets")
    for name in os.listdir(assets) if os.path.isdir(assets) else []:
        with open(os.path.join(assets, name), "rb") as f:
            data = f.read()

        def answer(handler, data=data, kind=types.get(os.path.splitext(name)[1], "text/plain")):
            handler.send_response(200)
            handler.send_header("Content-Type", kind)
            handler.send_header("Content-Length", str(len(data)))
            handler.send_header("Cache-Control", "no-store")
            handler.end_headers()
            handler.wfile.write(data)
        behaviour[f"/rj/assets/{name}"] = answer
    return Site(address, pages=pages, behaviour=behaviour)


def loaded(site, n):
    with site.lock:
        for path, _, t in site.requests:
            if path == f"/loaded/{n}":
                return t
    return None


def run_once(display, site, build, kind):
    """Starts one program; returns (seconds to page 2 loaded, seconds to all its pages
    loaded, PSS MiB with all loaded, program)."""
    with site.lock:
        site.requests.clear()
    if kind == "qox":
        program = Program(display, directory=None)
        program.start()
        proc = program.proc
        count = 10
    else:
        count, mode, sandbox, drawing = FLOORS[kind]
        program = Program(display, binary="qox")  # only for its environment and temp dirs
        proc = subprocess.Popen([os.path.join(build, "bench", "qox_bare_view"),
                                 site.address, str(count), mode, sandbox, drawing],
                                env=program.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        program.proc = proc
    start = time.time()
    pages = [2] if count == 1 else range(1, 11)
    ok = wait_until(lambda: all(loaded(site, n) for n in pages), 60, 0.02)
    first = (loaded(site, 2) or time.time()) - start
    last = max(loaded(site, n) or time.time() for n in pages) - start
    if not ok:
        first = last = float("nan")
    time.sleep(3)
    memory = pss_mib(proc.pid)
    return first, last, memory, program


def measure(display, site, build, kind, runs):
    firsts, lasts, memories = [], [], []
    for _ in range(runs):
        first, last, memory, program = run_once(display, site, build, kind)
        firsts.append(first)
        lasts.append(last)
        memories.append(memory)
        program.cleanup()
    return statistics.median(firsts), statistics.median(lasts), statistics.median(memories)


def ensure_floor_program(build):
    """Builds bench/qox_bare_view into the build directory, or brings it up to date."""
    try:
        on = qoxgui.build_setting(build, "QOX_BUILD_BENCH") == "ON"
    except SystemExit:
        on = False
    if not on:
        print(f"configuring {build} with -DQOX_BUILD_BENCH=ON for the floor program",
              file=sys.stderr)
        subprocess.run(["cmake", "-DQOX_BUILD_BENCH=ON", build], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "qox_bare_view"], check=True,
                   stdout=subprocess.DEVNULL)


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


def demo_table(rows, requests, switch, idle):
    b_time, _, b_mem = rows["bare"]
    l_time, _, l_mem = rows["bare like qox"]
    print(f"{'program':<38}{'page 2 loaded':>15}{'vs bare':>9}{'vs like':>9}"
          f"{'PSS, all loaded':>17}{'vs bare':>9}{'vs like':>9}")
    for kind, label in (("qox", "qox (ten related views)"), ("bare", "bare, one view"),
                        ("bare like qox", "bare, one view, like qox"),
                        ("bare unsandboxed", "bare, one view, no sandbox"),
                        ("ten related", "bare, ten related views"),
                        ("ten related like qox", "bare, ten related views, like qox"),
                        ("ten independent", "bare, ten independent views")):
        t, _, m = rows[kind]
        print(f"{label:<38}{t * 1000:>12.0f} ms{t / b_time:>8.2f}x{t / l_time:>8.2f}x"
              f"{m:>13.0f} MiB{m / b_mem:>8.2f}x{m / l_mem:>8.2f}x")
    print()
    ratio = rows["qox"][2] / rows["ten independent"][2]
    print(f"qox vs ten independent views, memory: {ratio:.2f}x")
    print(f"tab switch: {requests} requests for 6 presses; release to new page on screen "
          f"{switch * 1000:.0f} ms (median, screenshot-bound)")
    print(f"idle CPU of the whole process tree, median of three 30 s spans: {idle:.2f}% "
          "of one core")


def heavy_table(rows, names):
    print("ten large pages, each with its style sheets and script:")
    print(" ".join(names))
    _, l_last, l_mem = rows["ten related like qox"]
    print(f"{'program':<38}{'all ten loaded':>16}{'vs like':>9}{'PSS, all loaded':>17}"
          f"{'vs like':>9}")
    for kind, label in (("qox", "qox (ten related views)"),
                        ("ten related like qox", "bare, ten related views, like qox"),
                        ("ten independent like qox", "bare, ten independent views, like qox")):
        _, t, m = rows[kind]
        print(f"{label:<38}{t * 1000:>13.0f} ms{t / l_last:>8.2f}x{m:>13.0f} MiB"
              f"{m / l_mem:>8.2f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pages", choices=("demo", "heavy", "both"), default="both",
                        help="the demo's tiny pages, ten large documentation pages, or both")
    parser.add_argument("--docs", default=DOCS, help="where the large pages come from")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    qoxgui.BUILD_DIR = build
    ensure_floor_program(build)
    address = qoxgui.build_setting(build, "QOX_SITE_ADDRESS")
    names = None
    if args.pages != "demo":
        names = heavy_pages(args.docs)
        if names is None:
            print(f"heavy pages skipped: no ten HTML pages in {args.docs} (the nodejs "
                  "package's documentation)")
    display = Display()
    try:
        if args.pages != "heavy":
            site = beacon_site(address)
            try:
                rows = {kind: measure(display, site, build, kind, args.runs)
                        for kind in ("qox", "bare", "bare like qox", "bare unsandboxed",
                                     "ten related", "ten related like qox", "ten independent")}
                requests, switch, idle = tab_switch(display, site)
            finally:
                site.close()
            demo_table(rows, requests, switch, idle)
        if names:
            site = heavy_site(address, args.docs, names)
            try:
                rows = {kind: measure(display, site, build, kind, args.runs)
                        for kind in ("qox", "ten related like qox", "ten independent like qox")}
            finally:
                site.close()
            if args.pages != "heavy":
                print()
            heavy_table(rows, names)
    finally:
        display.close()


if __name__ == "__main__":
    main()
