#!/usr/bin/env python3
"""Idle cost of the program: CPU time of its whole process tree (the program, the web and
network processes) while the window is shown, the pages are loaded and nothing happens but
the program's own timers.

    bench/idle_cpu.py BUILD_DIR [--seconds 30] [--settle 5] [--pointer X,Y]

Runs the program from BUILD_DIR under an X server of its own against a local site on the
build's site address, and prints the CPU use as a percentage of one core."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
from proctree import tree_ticks  # noqa: E402
import qoxgui  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--seconds", type=float, default=30.0, help="length of the idle span")
    parser.add_argument("--settle", type=float, default=5.0,
                        help="wait after the pages are shown, before measuring")
    parser.add_argument("--pointer", metavar="X,Y",
                        help="rest the pointer here, in window coordinates (default: off the "
                        "window)")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()

    build_dir = os.path.abspath(args.build_dir)
    site_address = qoxgui.build_setting(build_dir, "QOX_SITE_ADDRESS")
    qoxgui.BUILD_DIR = build_dir

    display = qoxgui.Display()
    site = program = None
    try:
        site = qoxgui.Site(site_address)
        program = qoxgui.Program(display).start()
        wid = program.window_id()
        if not wid:
            raise SystemExit("the window never showed:\n" + program.output()[-2000:])
        ox, oy = program.geometry(wid)[:2]
        if args.pointer:
            x, y = (int(v) for v in args.pointer.split(","))
            display.move(ox + x, oy + y)
        else:
            display.move(display.width - 20, display.height - 20)
        want = qoxgui.PAGE_COLORS[2]
        shown = qoxgui.wait_until(
            lambda: qoxgui.close_to(display.screenshot().at(ox + 500, oy + 380), want), 20, 0.2)
        if not shown or not site.wait_for(lambda p: len(site.page_requests()) >= 10, 20):
            raise SystemExit("the pages never loaded")
        time.sleep(args.settle)

        start_ticks, start_names = tree_ticks(program.proc.pid)
        start = time.monotonic()
        time.sleep(args.seconds)
        end_ticks, end_names = tree_ticks(program.proc.pid)
        elapsed = time.monotonic() - start
        if program.proc.poll() is not None:
            raise SystemExit("the program ended during the measurement")
        seconds = (end_ticks - start_ticks) / os.sysconf("SC_CLK_TCK")
        if args.verbose:
            for name, ticks in sorted(end_names.items()):
                print(f"{name}: {ticks - start_names.get(name, 0)} ticks", file=sys.stderr)
            print(f"cpu {seconds:.2f} s over {elapsed:.1f} s", file=sys.stderr)
        print(f"{100.0 * seconds / elapsed:.3f}")
    finally:
        if program:
            program.cleanup()
        if site:
            site.close()
        display.close()


if __name__ == "__main__":
    main()
