#!/usr/bin/env python3
"""Load and soak: tab presses and refreshes through the real input path, then an idle span,
watching the total PSS of the process tree and the program's file descriptors.

    bench/soak.py [BUILD_DIR] [--presses 10000] [--refreshes 20] [--idle 3600]

Runs the program from BUILD_DIR under an X server of its own against a local site on the
build's site address. Each refresh waits out the button's 10 s cooldown, so 1000 refreshes
take about three hours. Exits 1 if the program died, its PSS ended more than 10% above the
value it settled at after start-up (with --warm-baseline: once every tab has been
shown), or it holds more descriptors at the end than at start.
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "gui"))

import qoxgui  # noqa: E402
from qoxgui import Display, Program, Site, close_to, wait_until  # noqa: E402
from proctree import pss_mib  # noqa: E402

REFRESH = (442, 730)
COOLDOWN = 10.0


def tab_spot(n):
    return (95 * n - 96 + 8, 40)


def fds(pid):
    out = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            out[int(fd)] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            pass
    return out


def settled_pss(pid, limit=60):
    """PSS once three samples a second apart agree within 1%."""
    samples = [pss_mib(pid)]
    deadline = time.time() + limit
    while time.time() < deadline:
        time.sleep(1)
        samples.append(pss_mib(pid))
        last = samples[-3:]
        if len(last) == 3 and max(last) - min(last) <= 0.01 * max(last):
            break
    return samples[-1]


class Soak:
    def __init__(self, display, site, program):
        self.display, self.site, self.program = display, site, program
        wid = program.window_id(30)
        if wid is None:
            raise SystemExit("the window never showed: " + program.output()[-2000:])
        self.origin = program.geometry(wid)[:2]

    def page_is(self, n):
        image = self.display.screenshot()
        return close_to(image.at(self.origin[0] + 500, self.origin[1] + 380),
                        qoxgui.PAGE_COLORS[n])

    def alive(self):
        return self.program.proc.poll() is None

    def presses(self, count, batch, gap):
        """Presses on the tabs, a different one each time, many to one xdotool run; after
        each run the last tab's page must be on screen, so the input was all taken."""
        ox, oy = self.origin
        done, previous = 0, 2
        started = time.time()
        while done < count and self.alive():
            args, last = [], previous
            for _ in range(min(batch, count - done)):
                last = (last + 2) % 10 + 1  # steps of 3 reach every tab, never the same twice
                x, y = tab_spot(last)
                args += ["mousemove", ox + x, oy + y, "mousedown", 1, "mouseup", 1]
                if gap:
                    args += ["sleep", gap]
            subprocess.run(["xdotool", *map(str, args)], env=self.display.env(), check=True,
                           capture_output=True, timeout=60 + 2 * batch * gap)
            done += min(batch, count - done)
            if not self.alive():
                break
            if not wait_until(lambda: self.page_is(last), 20, 0.1):
                raise SystemExit(f"after {done} presses page {last} is not shown")
            previous = last
        return done, time.time() - started

    def refreshes(self, count):
        ox, oy = self.origin
        done = 0
        started = time.time()
        for _ in range(count):
            if not self.alive():
                break
            before = len(self.site.page_requests())
            self.display.click(ox + REFRESH[0], oy + REFRESH[1])
            clicked = time.time()
            if not wait_until(lambda: len(self.site.page_requests()) >= before + 10, 20, 0.1):
                raise SystemExit(f"refresh {done + 1} asked for "
                                 f"{len(self.site.page_requests()) - before} pages")
            done += 1
            if done < count:
                time.sleep(max(0.0, clicked + COOLDOWN + 0.3 - time.time()))
        return done, time.time() - started

    def idle(self, seconds, report):
        self.display.move(5, 5)
        end = time.time() + seconds
        next_report = time.time() + report
        while time.time() < end and self.alive():
            time.sleep(min(1.0, max(0.0, end - time.time())))
            if time.time() >= next_report:
                print(f"  idle {seconds - max(0, end - time.time()):7.0f} s: "
                      f"PSS {pss_mib(self.program.proc.pid):7.1f} MiB", flush=True)
                next_report += report


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--presses", type=int, default=10000)
    parser.add_argument("--refreshes", type=int, default=20)
    parser.add_argument("--idle", type=float, default=3600, help="seconds")
    parser.add_argument("--batch", type=int, default=200, help="presses per xdotool run")
    parser.add_argument("--gap", type=float, default=0.03,
                        help="seconds between presses, time for the page shown to be drawn")
    parser.add_argument("--warm-baseline", action="store_true",
                        help="judge growth from the PSS once every tab was shown, not from the "
                        "PSS after start-up")
    parser.add_argument("--report", type=float, default=600, help="PSS every this many s idle")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    qoxgui.BUILD_DIR = build

    display = Display()
    site = Site(qoxgui.build_setting(build, "QOX_SITE_ADDRESS"))
    program = Program(display).start()
    failures = []
    try:
        soak = Soak(display, site, program)
        if not wait_until(lambda: soak.page_is(2), 30, 0.2):
            raise SystemExit("page 2 never showed")
        pid = program.proc.pid
        display.move(5, 5)
        time.sleep(3)  # the other nine pages load behind page 2
        base = settled_pss(pid)
        fds_start = fds(pid)
        print(f"settled after start-up: PSS {base:7.1f} MiB, {len(fds_start)} fds", flush=True)
        # A view draws, and takes its buffers, only once it is first shown.
        soak.presses(10, 10, 0.3)
        warm = settled_pss(pid)
        print(f"every tab shown once:   PSS {warm:7.1f} MiB", flush=True)
        if args.warm_baseline:
            base = warm

        n, took = soak.presses(args.presses, args.batch, args.gap)
        print(f"after {n} tab presses ({took:.0f} s): PSS {pss_mib(pid):7.1f} MiB", flush=True)
        n, took = soak.refreshes(args.refreshes)
        print(f"after {n} refreshes ({took:.0f} s): PSS {pss_mib(pid):7.1f} MiB", flush=True)
        soak.idle(args.idle, args.report)
        if not soak.alive():
            failures.append(f"the program died, exit status {program.proc.returncode}")
        else:
            end = pss_mib(pid)
            fds_end = fds(pid)
            print(f"after {args.idle:.0f} s idle: PSS {end:7.1f} MiB "
                  f"({(end / base - 1) * 100:+.1f}% of the baseline), {len(fds_end)} fds "
                  f"(start {len(fds_start)})", flush=True)
            if end > base * 1.10:
                failures.append(f"PSS grew from {base:.1f} to {end:.1f} MiB")
            if len(fds_end) > len(fds_start):
                new = sorted(set(fds_end.values()) - set(fds_start.values()))
                failures.append(f"fds grew from {len(fds_start)} to {len(fds_end)}: {new[:20]}")
    finally:
        program.cleanup()
        site.close()
        display.close()
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
