"""Test harness for the Qox client: a private X server, a local site, the real program in a
temporary program directory, real input through xdotool and real pixels from the screen."""

import atexit
import contextlib
import http.server
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from proctree import live_members_of_group

BUILD_DIR = os.environ.get("QOX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SITE_ADDRESS = os.environ.get("QOX_SITE_ADDRESS", "http://127.0.0.1:8765")
PROBE_ADDRESS = os.environ.get("QOX_PROBE_ADDRESS", SITE_ADDRESS)
WINDOW_TITLE = "Qox网店装修模板软件端"

# Colours the window paints: the default scheme's background and text, black and the
# button face.
SKY = (68, 166, 247)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
BUTTON_FACE = (240, 240, 240)

# GTK's double-click time where no settings daemon runs, as on these displays: two presses
# further apart are two single presses.
DOUBLE_CLICK_TIME = 0.4

# Points of the bottom row, in window coordinates.
FONT_PICKER = (873, 730)
BACK_PICKER = (970, 730)
SAVE_BUTTON = (696, 730)
DEFAULT_BUTTON = (769, 730)
REFRESH_BUTTON = (442, 730)
# Texts of the bottom row that carry the scheme: (x0, y0, x1, y1), x1 and y1 exclusive.
BOTTOM_TEXTS = {"或者点击": (336, 716, 419, 745), "字体": (806, 718, 846, 743),
                "背景": (904, 718, 944, 743)}


def tab_left(n):
    """The left edge of tab n (1 to 10); tab 1 starts one pixel off the window."""
    return 95 * n - 96


def tab_rect(n):
    """Tab n as (x0, y0, x1, y1) inside the window, x1 and y1 exclusive."""
    return (max(0, tab_left(n)), 0, 95 * n - 1, 46)


def tab_spot(n):
    """A point inside tab n, clear of its caption."""
    return (tab_left(n) + 8, 40)


def tab_centre(n):
    return (95 * n - 49, 20)


def build_setting(build_dir, name):
    """A CMake cache variable of a build, such as QOX_SITE_ADDRESS."""
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{name} not found in {build_dir}/CMakeCache.txt")


def rgb(r, g, b):
    return (r, g, b)


class Display:
    """An Xvfb server of its own, optionally with openbox as window manager."""

    def __init__(self, width=1920, height=1080, window_manager=False):
        self.width, self.height = width, height
        # Xvfb picks a free number itself and reports it when ready: one chosen here races
        # with other test runs starting at the same time. Without -noreset the server starts
        # afresh whenever its last client leaves, which puts the pointer back in the middle of
        # the screen and the keyboard back under it, at moments that depend on the load.
        read_end, write_end = os.pipe()
        self.xvfb_log = tempfile.TemporaryFile()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=self.xvfb_log, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as reported:
            ready, _, _ = select.select([reported], [], [], 30)
            line = reported.readline() if ready else ""
        if not line.strip():
            self.xvfb.kill()
            raise RuntimeError("Xvfb did not start: " + self.server_log())
        self.number = int(line)
        self.name = f":{self.number}"
        self.wm = None
        # Every test talks to the server through both of its sockets (a program in a network
        # namespace of its own reaches only the socket file).
        socket_file = f"/tmp/.X11-unix/X{self.number}"
        reachable = lambda: os.path.exists(socket_file) and self.run(
            "xdotool", "getdisplaygeometry", check=False).strip() == f"{width} {height}"
        if not wait_until(reachable, 10, 0.1):
            raise RuntimeError(f"Xvfb on {self.name} does not answer (running: "
                               f"{self.xvfb.poll() is None}): " + self.server_log())
        if window_manager:
            self.start_window_manager()

    def start_window_manager(self):
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A window mapped before openbox has taken the screen is never managed by it; on a busy
        # machine that takes far longer than any fixed pause.
        if not wait_until(self.window_manager_running, 30, 0.1):
            raise RuntimeError("openbox did not take the screen")

    def server_log(self):
        self.xvfb_log.seek(0)
        return self.xvfb_log.read().decode(errors="replace")[-2000:]

    def window_manager_running(self):
        """True once a window manager has announced itself on the root window and manages
        windows (its check window names it)."""
        out = self.run("xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK", check=False)
        if "window id #" not in out:
            return False
        check = out.rsplit("#", 1)[1].strip().split(",")[0]
        name = self.run("xprop", "-id", check, "-notype", "_NET_WM_NAME", check=False)
        return "Openbox" in name

    def env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.name
        return e

    def input_env(self):
        """Where input is sent and pixels are read: the program's own X server here."""
        return self.env()

    def run(self, *args, check=True):
        return subprocess.run(list(args), env=self.env(), check=check, capture_output=True,
                              text=True, timeout=30).stdout

    def run_input(self, *args, check=True):
        return subprocess.run(list(args), env=self.input_env(), check=check,
                              capture_output=True, text=True, timeout=30).stdout

    def windows(self, name):
        """Ids of the shown windows whose title matches the pattern `name`."""
        for _ in range(20):
            done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                                  env=self.env(), capture_output=True, text=True, timeout=30)
            # A window that goes while xdotool reads it ends the search with an X error,
            # and what it printed so far is only part of the list.
            if "X Error" not in done.stderr:
                return done.stdout.split()
            time.sleep(0.1)
        raise AssertionError("xdotool search kept failing: " + done.stderr[-500:])

    def xdotool(self, *args):
        return self.run_input("xdotool", *[str(a) for a in args])

    def pointer_at(self, x, y):
        # The query fails while the window under the pointer goes away: then it is not there.
        out = self.run_input("xdotool", "getmouselocation", "--shell", check=False)
        return out.startswith(f"X={x}\nY={y}\n")

    def focused(self):
        """The id of the window that has the keyboard."""
        return self.run("xdotool", "getwindowfocus", check=False).strip()

    def move(self, x, y):
        # --sync waits for a motion that never comes when the pointer is already there, and
        # gives up when the window under the pointer goes away meanwhile.
        if self.pointer_at(x, y):
            return
        self.run_input("xdotool", "mousemove", "--sync", str(x), str(y), check=False)
        if not self.pointer_at(x, y):
            self.xdotool("mousemove", x, y)

    def down(self, button=1):
        self.xdotool("mousedown", button)

    def up(self, button=1):
        self.xdotool("mouseup", button)

    def geometry(self, wid):
        """(x, y, width, height) of the window on the screen."""
        out = self.run("xwininfo", "-id", wid)
        vals = {}
        for line in out.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    vals[key] = int(line.split(":")[1])
        return (vals["Absolute upper-left X"], vals["Absolute upper-left Y"], vals["Width"],
                vals["Height"])

    def click(self, x, y, button=1):
        self.move(x, y)
        self.xdotool("click", button)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def screenshot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.input_env(), check=True, capture_output=True,
                              timeout=30).stdout
        return Image.from_ppm(data)

    def close(self):
        for p in (self.wm, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.xvfb_log.close()


class WestonDisplay(Display):
    """weston with XWayland, its X11 back end in an Xvfb of its own: the program is a client of
    XWayland, while input and pixels go through the Xvfb, so weston sees real input. The Xvfb
    is larger than weston's output, which lies at its top-left corner."""

    def __init__(self, width=1920, height=1080):
        super().__init__(width + 100, height + 100)
        self.outer = self.name
        self.runtime = tempfile.mkdtemp(prefix="qox-weston-")
        os.chmod(self.runtime, 0o700)
        log_path = os.path.join(self.runtime, "weston.log")
        e = Display.env(self)
        e["XDG_RUNTIME_DIR"] = self.runtime
        e.pop("WAYLAND_DISPLAY", None)
        with open(log_path, "w") as log:
            self.wm = subprocess.Popen(
                ["weston", "--backend=x11-backend.so", "--xwayland", "--use-pixman",
                 f"--width={width}", f"--height={height}", "--idle-time=0",
                 "--socket=wayland-qox"], env=e, stdout=log, stderr=subprocess.STDOUT)
        name = None
        deadline = time.time() + 15
        while not name and time.time() < deadline and self.wm.poll() is None:
            time.sleep(0.1)
            with open(log_path) as log:
                found = [l for l in log if "xserver listening on display" in l]
            name = found and found[0].split()[-1]
        if not name:
            self.close()
            raise RuntimeError("weston did not start")
        self.name = name
        # weston takes the pointer from the Xvfb only once it enters its window.
        self.move(width + 50, height + 50)

    def input_env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.outer
        return e

    def close(self):
        super().close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Image:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def rect_bytes(self, x, y, w, h):
        """The RGB bytes of the rectangle, row by row."""
        return b"".join(self.pixels[(r * self.width + x) * 3:(r * self.width + x + w) * 3]
                        for r in range(y, y + h))

    @staticmethod
    def from_ppm(data):
        # P6 header: magic, width, height, maxval, then raw RGB.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        pos += 1
        return Image(int(fields[1]), int(fields[2]), data[pos:])

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region_colors(self, x0, y0, x1, y1):
        """The set of colours in the rectangle, x1 and y1 exclusive."""
        seen = {}
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                c = self.at(x, y)
                seen[c] = seen.get(c, 0) + 1
        return seen

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self.pixels)


class Site:
    """A local HTTP server on the build's site address. Pages are served from `pages` (path to
    HTML text) and every request is recorded. `behaviour` may map a path to a callable that
    answers the request itself."""

    def __init__(self, address=SITE_ADDRESS, pages=None, behaviour=None):
        self.address = address
        parsed = urllib.parse.urlsplit(address)
        self.host, self.port = parsed.hostname, parsed.port or 80
        self.pages = pages if pages is not None else default_pages()
        self.behaviour = behaviour or {}
        self.requests = []
        self.lock = threading.Lock()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                with site.lock:
                    site.requests.append((self.path, dict(self.headers), time.time()))
                path = self.path.split("?")[0]
                if path in site.behaviour:
                    return site.behaviour[path](self)
                body = site.pages.get(path)
                if body is None:
                    self.send_response(404)
                    body = "<html><body>not found</body></html>"
                else:
                    self.send_response(200)
                data = body.encode("utf-8")
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

        class Server(http.server.ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True
            # The engine opens its connections in one burst at start-up; with the default
            # backlog of 5 a late accept drops the rest, and each one waits out TCP's 1, 2, 4,
            # 8 s retries.
            request_queue_size = 64

            def handle_error(self, request, client_address):
                pass  # clients that hang up early are part of the tests

        self.server = Server((self.host, self.port), Handler)
        # The server looks for a stop request this often; at the default of half a second each
        # test's close waited a quarter of a second on average.
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,),
                                       daemon=True)
        self.thread.start()

    def paths(self):
        with self.lock:
            return [r[0] for r in self.requests]

    def page_requests(self):
        return [p for p in self.paths() if p.startswith("/rj/")]

    def wait_for(self, predicate, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate(self.paths()):
                return True
            time.sleep(0.05)
        return False

    def close(self):
        self.server.shutdown()
        self.server.server_close()


PAGE_COLORS = {
    1: (200, 30, 30), 2: (30, 160, 60), 3: (40, 80, 200), 4: (140, 60, 170), 5: (210, 100, 0),
    6: (20, 150, 140), 7: (240, 160, 20), 8: (40, 60, 80), 9: (120, 130, 130), 10: (230, 60, 140),
}


def page_html(color, title="page"):
    return (f'<!DOCTYPE html><html><head><meta charset="utf-8"><title>{title}</title></head>'
            f'<body style="margin:0;background:rgb{color};"></body></html>')


def default_pages():
    pages = {"/": "<html><body>home</body></html>"}
    for n, c in PAGE_COLORS.items():
        pages[f"/rj/{n}.htm"] = page_html(c, f"page {n}")
    return pages


def size_reporting_pages():
    """The default pages, each asking for /size with the window size it sees once it has
    loaded, and for /resized with each size it is resized to."""
    pages = default_pages()
    for n in range(1, 11):
        report = f"'?n={n}&w=' + innerWidth + '&h=' + innerHeight"
        pages[f"/rj/{n}.htm"] = pages[f"/rj/{n}.htm"].replace("</body>", (
            f"<script>addEventListener('load', () => new Image().src = '/size' + {report});"
            f"addEventListener('resize', () => new Image().src = '/resized' + {report});"
            "</script></body>"))
    return pages


# What each of the ten views reports at load: its rectangle's size.
VIEW_SIZES = sorted(f"/size?n={n}&w=1014&h=677" for n in range(1, 11))


def reported_sizes(site, what="/size?", since=0):
    return [p for p in site.paths()[since:] if p.startswith(what)]


class Program:
    """build/qox copied into a temporary program directory and run on a display."""

    def __init__(self, display, scheme=True, directory=None, extra_env=None, binary="qox",
                 scale=1):
        self.display = display
        # GDK_SCALE: the window's pixels are scale x scale device pixels each.
        self.scale = scale
        self.dir = directory or tempfile.mkdtemp(prefix="qox-prog-")
        self.home = tempfile.mkdtemp(prefix="qox-home-")
        if not os.path.exists(os.path.join(self.dir, binary)):
            shutil.copy2(os.path.join(BUILD_DIR, binary), self.dir)
        if scheme:
            for f in ("ys1.ini", "ys2.ini"):
                if not os.path.exists(os.path.join(self.dir, f)):
                    shutil.copy2(os.path.join(BUILD_DIR, f), self.dir)
        self.binary = binary
        self.extra_env = extra_env or {}
        self.proc = None

    def env(self):
        e = self.display.env()
        e.update({
            "HOME": self.home,
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_RUNTIME_DIR": self.home,
            "NO_AT_BRIDGE": "1",
        })
        e.pop("WAYLAND_DISPLAY", None)
        if self.scale != 1:
            e["GDK_SCALE"] = str(self.scale)
        e.update(self.extra_env)
        return e

    def start(self, args=None):
        self.log = os.path.join(self.home, "output.log")
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(args or [os.path.join(self.dir, self.binary)], cwd="/",
                                         env=self.env(), stdout=log, stderr=subprocess.STDOUT,
                                         start_new_session=True)
        return self

    def window_id(self, timeout=20):
        """The id of the program's mapped main window, once it is shown."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return None
            out = self.display.windows("^" + WINDOW_TITLE + "$")
            if out:
                return out[0]
            time.sleep(0.1)
        return None

    def geometry(self, wid):
        return self.display.geometry(wid)

    def at(self, x, y):
        """The screen point of the window's point (x, y), which is in the layout's pixels."""
        return self.origin[0] + self.scale * x, self.origin[1] + self.scale * y

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def output(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(5)
            # The engine's helpers of this run end with it; on a busy machine that takes a
            # while, and the next test must not share the processor or the display with them.
            wait_until(lambda: not live_members_of_group(self.proc.pid), 10)

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def wait_until(predicate, timeout=10, interval=0.05):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def more_colours_than(rgb_bytes, n):
    seen = set()
    for i in range(0, len(rgb_bytes), 3):
        seen.add(rgb_bytes[i:i + 3])
        if len(seen) > n:
            return True
    return False


def close_to(a, b, tolerance=2):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


# ctest counts a file whose every test was skipped as passed unless it says so; the GUI
# tests' SKIP_REGULAR_EXPRESSION in tests/CMakeLists.txt matches this line.
ALL_SKIPPED_MARKER = "QOX GUI: every test of this file was skipped"
_tests_run = {"all": 0, "skipped": 0}


@atexit.register
def _report_all_skipped():
    if _tests_run["all"] and _tests_run["all"] == _tests_run["skipped"]:
        print(ALL_SKIPPED_MARKER, flush=True)


class QoxTestCase(unittest.TestCase):
    """A display, a site and a program per test; everything is torn down afterwards."""

    screen = (1920, 1080)
    window_manager = False
    scale = 1

    def run(self, result=None):
        skipped_before = len(result.skipped) if result is not None else 0
        outcome = super().run(result)
        _tests_run["all"] += 1
        if result is not None and len(result.skipped) > skipped_before:
            _tests_run["skipped"] += 1
        return outcome

    def setUp(self):
        self.display = self.make_display()
        self.addCleanup(self.display.close)
        self.site = self.make_site()
        self.addCleanup(self.site.close)

    def make_display(self):
        return Display(*self.screen, window_manager=self.window_manager)

    def make_site(self):
        return Site()

    def launch(self, **kwargs):
        program = Program(self.display, scale=self.scale, **kwargs)
        self.addCleanup(program.cleanup)
        return program.start()

    def launch_shown(self, first_page_colors=None, **kwargs):
        """Starts the program and waits until its window is shown and page 2 is painted."""
        program = self.launch(**kwargs)
        wid = program.window_id()
        self.assertIsNotNone(wid, "the window never showed: " + program.output()[-2000:])
        program.wid = wid
        program.origin = program.geometry(wid)[:2]
        if first_page_colors:
            ok = wait_until(lambda: any(close_to(self.window_pixel(program, 500, 380), c)
                                        for c in first_page_colors), 15, 0.1)
            self.assertTrue(ok, "page 2 never showed")
        else:
            self.wait_for_page(program, 2)
        return program

    def wait_start_up_loads(self, timeout=30):
        """Waits until each of the ten pages has been asked for: every view loads once at
        start-up, shown or not."""
        want = {f"/rj/{n}.htm" for n in PAGE_COLORS}
        ok = self.site.wait_for(lambda p: want <= set(p), timeout)
        self.assertTrue(ok, f"start-up loads missing {sorted(want - set(self.site.paths()))}; "
                            f"asked for {self.site.paths()}")

    def visible(self, title):
        """Ids of the shown windows titled exactly so."""
        return self.display.windows("^" + title + "$")

    def window_pid(self, wid):
        """None for a window that has gone meanwhile."""
        out = self.display.run("xdotool", "getwindowpid", wid, check=False).strip()
        return int(out) if out.isdigit() else None

    def shot(self):
        return self.display.screenshot()

    def wait_painted(self, wid, timeout=5):
        """Waits until the window shows more than a blank and the same, at the same place, in
        two screenshots in a row, as a box that is mapped but not yet painted or still being
        placed does not; returns the last one."""
        last = [None, None]

        def settled():
            geometry = self.display.geometry(wid)
            image = self.shot()
            now = (geometry, image.rect_bytes(*geometry))
            same = now == last[0] and more_colours_than(now[1], 2)
            last[:] = [now, image]
            return same
        self.assertTrue(wait_until(settled, timeout), f"window {wid} was never painted")
        return last[1]

    def find_swatch(self, program, color, image=None):
        """The palette's swatch of that colour as (left, top, right, bottom) in window
        coordinates: a solid square of that colour over the page area, or None."""
        image = image or self.shot()
        ox, oy = program.origin
        seen = set()
        for y in range(oy + 450, oy + 716):
            for x in range(ox + 600, ox + 1000):
                if (x, y) in seen or image.at(x, y) != color:
                    continue
                # The component of that colour from here; a swatch is a square of 10 to 20.
                stack, part = [(x, y)], []
                seen.add((x, y))
                while stack:
                    px, py = stack.pop()
                    part.append((px, py))
                    for q in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                        if q not in seen and image.at(*q) == color:
                            seen.add(q)
                            stack.append(q)
                xs = [p[0] for p in part]
                ys = [p[1] for p in part]
                w, h = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
                if 10 <= w <= 20 and w == h and len(part) == w * h:
                    return (min(xs) - ox, min(ys) - oy, max(xs) - ox + 1, max(ys) - oy + 1)
        return None

    def window_pixel(self, program, x, y, image=None):
        image = image or self.shot()
        return image.at(*program.at(x, y))

    def wait_for_page(self, program, n, timeout=15):
        """Waits until the page area shows page n's colour."""
        want = PAGE_COLORS[n]
        ok = wait_until(lambda: close_to(self.window_pixel(program, 500, 380), want), timeout, 0.1)
        self.assertTrue(ok, f"page {n} never showed; saw {self.window_pixel(program, 500, 380)}; "
                            f"asked for {self.site.paths()}; output: {program.output()[-2000:]}")


_x11 = None


def xlib():
    """libX11 through ctypes with the harness's functions typed, and X errors (a window
    already gone, say) ignored: Xlib's own handler would end the test process."""
    global _x11
    if _x11 is None:
        import ctypes
        import ctypes.util
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        ptr, win, num = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
        for name, result, args in [
                ("XOpenDisplay", ptr, [ctypes.c_char_p]), ("XCloseDisplay", num, [ptr]),
                ("XSync", num, [ptr, num]), ("XInternAtom", win, [ptr, ctypes.c_char_p, num]),
                ("XDefaultRootWindow", win, [ptr]),
                ("XSendEvent", num, [ptr, win, num, ctypes.c_long, ptr]),
                ("XSelectInput", num, [ptr, win, ctypes.c_long]), ("XPending", num, [ptr]),
                ("XNextEvent", num, [ptr, ptr])]:
            function = getattr(x11, name)
            function.restype, function.argtypes = result, args
        x11.ignore_errors = ctypes.CFUNCTYPE(num, ptr, ptr)(lambda dpy, error: 0)
        x11.XSetErrorHandler(x11.ignore_errors)
        _x11 = x11
    return _x11


@contextlib.contextmanager
def x_connection(display):
    """A connection of its own to the display, closed afterwards."""
    dpy = xlib().XOpenDisplay(display.name.encode())
    try:
        yield dpy
    finally:
        xlib().XCloseDisplay(dpy)


def cursor_name(display):
    """The name of the pointer's current cursor image, through XFixes."""
    import ctypes
    import ctypes.util

    class CursorImage(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                    ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort),
                    ("yhot", ctypes.c_ushort), ("cursor_serial", ctypes.c_ulong),
                    ("pixels", ctypes.c_void_p), ("atom", ctypes.c_ulong),
                    ("name", ctypes.c_char_p)]

    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    with x_connection(display) as dpy:
        image = xfixes.XFixesGetCursorImage(dpy)
        return image.contents.name.decode() if image and image.contents.name else ""


def send_delete_request(display, wid):
    """Sends the window the close request a window manager sends: WM_PROTOCOLS with
    WM_DELETE_WINDOW."""
    _send_client_message(display, wid, wid, b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", 0)


def ask_window_manager_to_close(display, wid):
    """Asks the window manager to close the window (_NET_CLOSE_WINDOW to the root window), as
    a task bar does; the manager then sends the window its close request."""
    substructure_notify_and_redirect = (1 << 19) | (1 << 20)
    _send_client_message(display, None, wid, b"_NET_CLOSE_WINDOW", None,
                         substructure_notify_and_redirect)


def _send_client_message(display, target, wid, message_type, atom, mask):
    """A ClientMessage about wid, sent to target (None: the root window); data[0] is the atom
    named (or 0), data[1] CurrentTime."""
    import ctypes

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = xlib()
    with x_connection(display) as dpy:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x11.XInternAtom(dpy, message_type, 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, atom, 0) if atom else 0
        event.xclient.data[1] = 0  # CurrentTime
        to = x11.XDefaultRootWindow(dpy) if target is None else int(target)
        x11.XSendEvent(dpy, to, 0, mask, ctypes.byref(event))
        x11.XSync(dpy, 0)


class MapWatch:
    """Records the unmaps and maps of one window, for changes too quick to see by looking:
    `with MapWatch(display, wid) as watch: ...; watch.wait_for(["unmap", "map"])`."""

    NAMES = {18: "unmap", 19: "map"}  # UnmapNotify, MapNotify

    def __init__(self, display, wid):
        self.connection = x_connection(display)
        self.dpy = self.connection.__enter__()
        xlib().XSelectInput(self.dpy, int(wid), 1 << 17)  # StructureNotifyMask
        xlib().XSync(self.dpy, 0)
        self.seen = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.connection.__exit__(*exc)

    def wait_for(self, kinds, timeout=5):
        """True once the window has had the changes in `kinds`, in that order."""
        import ctypes
        event = (ctypes.c_long * 24)()  # an XEvent; its type is the first int
        deadline = time.time() + timeout
        while True:
            while xlib().XPending(self.dpy):
                xlib().XNextEvent(self.dpy, event)
                kind = self.NAMES.get(ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0])
                if kind:
                    self.seen.append(kind)
            seen = iter(self.seen)
            if all(kind in seen for kind in kinds):  # a subsequence: in that order
                return True
            if time.time() > deadline:
                return False
            time.sleep(0.02)
