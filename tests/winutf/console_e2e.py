#!/usr/bin/env python3
"""End-to-end checks of velto::winutf's standard streams, with console_probe run under Wine.

On a pseudo-terminal Wine gives the program a real console (GetConsoleMode succeeds), so the streams
use the console buffers and the wide console calls; redirected to files they share the std:: streams'
buffers. Wine's terminal renderer wraps output in cursor sequences and may draw a space as a cursor
move, so console output is searched for the characters, not compared whole.

usage: console_e2e.py <repository root> <console_probe.exe>
"""
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

TIMEOUT = 90  # seconds for one program, Wine's start on a loaded machine included


def wine_env(root):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": os.environ.get("VELTO_WINEPREFIX", os.path.join(root, ".wine")),
        "WINEARCH": "win64",
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d",
        # Wine's terminal console needs a UTF-8 locale to pass non-ASCII text.
        "LANG": "C.UTF-8",
        "TERM": "xterm",
    })
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def run_on_pty(argv, env, prompt=None, answer=b"", signals=True):
    """Runs argv with a pseudo-terminal as its standard handles; once prompt appears in the output
    and the program waits for input, types answer. Wine leaves the terminal's signal keys on, so a
    Ctrl+Z typed there would suspend the program: signals=False turns them off before answering, so
    that Ctrl+Z arrives as a character, as on a Windows console. Returns (exit status, everything the
    program wrote)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            # A terminal of no size gets no drawing from Wine's console.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    output = b""
    status = None
    sent = prompt is None
    deadline = time.monotonic() + TIMEOUT
    try:
        while True:
            if status is None:
                done, raw = os.waitpid(pid, os.WNOHANG)
                if done:
                    status = os.waitstatus_to_exitcode(raw)
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:  # the terminal is gone: every writer has exited
                    chunk = b""
                if not chunk:
                    if status is not None:
                        break
                    time.sleep(0.05)  # closed by the program, which has not exited yet
                output += chunk
            elif status is not None:
                break
            # Wine puts the terminal in raw mode only when the read starts; typed earlier, the text
            # would be echoed and its CR turned into LF by the line discipline.
            if not sent and prompt in output:
                mode = termios.tcgetattr(fd)
                if not mode[3] & termios.ICANON:
                    if not signals:
                        mode[3] &= ~termios.ISIG
                        termios.tcsetattr(fd, termios.TCSANOW, mode)
                    os.write(fd, answer)
                    sent = True
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                raise AssertionError(f"{argv[-1]}: no exit within {TIMEOUT} s; output {output!r}")
    finally:
        os.close(fd)
    return status, output


def visible(output):
    """The text without the terminal's control sequences and carriage returns."""
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", output)


checks = 0
failures = 0


def check(name, condition, detail):
    global checks, failures
    checks += 1
    print(("ok   " if condition else "FAIL ") + name)
    if not condition:
        print("     " + detail)
        failures += 1


def main():
    root, probe = sys.argv[1], os.path.abspath(sys.argv[2])
    wine_run = os.path.join(root, "tools", "wine-run.sh")
    env = wine_env(root)
    wine = ["/usr/lib/wine/wine64", probe]
    os.chdir(os.path.dirname(probe))

    # Redirected: the bytes pass unchanged through std::cout's buffer (whose text mode adds the CR).
    # wine-run.sh also starts the server and boots the prefix for the runs below.
    with tempfile.TemporaryDirectory() as tmp:
        out_path = os.path.join(tmp, "out")
        with open(out_path, "wb") as out:
            rc = subprocess.run([wine_run, probe, "write"], stdout=out, stdin=subprocess.DEVNULL,
                                timeout=TIMEOUT).returncode
        data = open(out_path, "rb").read()
        check("redirected cout writes the UTF-8 bytes unchanged",
              rc == 0 and data == b"caf\xc3\xa9 \xe2\x82\xac!\r\n", f"rc {rc}, bytes {data!r}")

        in_path = os.path.join(tmp, "in")
        with open(in_path, "wb") as f:
            f.write(b"h\xc3\xa9 \xf0\x9f\x98\x80\n")
        with open(in_path, "rb") as inp, open(out_path, "wb") as out:
            rc = subprocess.run([wine_run, probe, "read"], stdin=inp, stdout=out,
                                timeout=TIMEOUT).returncode
        data = open(out_path, "rb").read()
        check("redirected cin reads the UTF-8 bytes unchanged",
              rc == 0 and data == b"ready>got: 68 c3 a9 20 f0 9f 98 80\r\n", f"rc {rc}, bytes {data!r}")

        report = os.path.join(tmp, "report")
        rc, out = run_on_pty(wine + ["report", "Z:" + report.replace("/", "\\")], env)
        data = open(report, "rb").read() if os.path.exists(report) else b""
        check("on a console all four streams own console buffers",
              rc == 0 and data == b"cout=console cin=console cerr=console clog=console\r\n",
              f"rc {rc}, report {data!r}, output {out!r}")

    rc, out = run_on_pty(wine + ["write"], env)
    check("console cout shows U+00E9 and a euro sign split across flushes",
          rc == 0 and b"caf\xc3\xa9" in out and b"\xe2\x82\xac!" in out, f"rc {rc}, output {out!r}")

    # cerr flushes cout before it writes; clog waits for the unload, which flushes clog before cout.
    rc, out = run_on_pty(wine + ["order"], env)
    letters = re.sub(rb"[^A-Z]", b"", visible(out))
    check("console cerr is tied to cout, clog is flushed at unload before cout",
          rc == 0 and letters == b"ABCLD", f"rc {rc}, letters {letters!r}, output {out!r}")

    # The prompt appears only if reading from cin flushed cout first.
    rc, out = run_on_pty(wine + ["read"], env, b"ready>", b"h\xc3\xa9llo \xe2\x82\xac\r")
    check("console cin delivers typed U+00E9 and U+20AC as UTF-8, without the CR",
          rc == 0 and b"got: 68 c3 a9 6c 6c 6f 20 e2 82 ac\n" in visible(out), f"rc {rc}, output {out!r}")

    # Wine's renderer cannot draw a surrogate pair (the echo shows two U+FFFD), but reads one.
    rc, out = run_on_pty(wine + ["read"], env, b"ready>", b"\xf0\x9f\x98\x80\r")
    check("console cin delivers typed U+1F600 (a surrogate pair) as four UTF-8 bytes",
          rc == 0 and b"got: f0 9f 98 80\n" in visible(out), f"rc {rc}, output {out!r}")

    rc, out = run_on_pty(wine + ["read"], env, b"ready>", b"\x1a\r", signals=False)
    check("console cin: Ctrl+Z at the start of a line is the end of input",
          rc == 1 and b"eof" in visible(out), f"rc {rc}, output {out!r}")

    rc, out = run_on_pty(wine + ["read"], env, b"ready>", b"ab\x1a\r", signals=False)
    check("console cin: Ctrl+Z inside a line is the byte 0x1A",
          rc == 0 and b"got: 61 62 1a\n" in visible(out), f"rc {rc}, output {out!r}")

    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
