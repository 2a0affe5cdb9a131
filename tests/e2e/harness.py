"""Runs real bootstrappers under Wine for the end-to-end tests.

The Wine environment (prefix, wineserver, Xvfb) is the one the ctest fixture "wine" started; its location
comes in ZN_WINE_STATE. Every process started here is waited for or ended by its process id.
"""
import atexit
import contextlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

W64 = "/usr/lib/wine/wine64"
# Registry keys that Windows keeps apart for 32-bit programs: the shipped 32-bit build reads them in the
# 32-bit view, and every build reads the same view, so the tests write there.
REG_32 = "/reg:32"
# Wine's debug output: none but its error messages.
QUIET_WINE = "-all,err+all"
# A Wine program that ends with a failure this soon, having written nothing but Wine's own error lines, was never
# started by Wine: such a start is tried again, and the retry is logged. Anything it wrote keeps it as it ended.
STILLBORN_SECONDS = 1.0
START_ATTEMPTS = 3
WINE_ERROR_LINE = re.compile(r"^[0-9a-f]{4}:err:")


def _read_env(state):
    values = {}
    with open(os.path.join(state, "env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = value.strip("'")
    return values


class Wine:
    def __init__(self):
        self.state = os.environ["ZN_WINE_STATE"]
        self.build = os.environ["ZN_BUILD_DIR"]
        env = _read_env(self.state)
        self.prefix = env["WINEPREFIX"]
        self.display = env["DISPLAY"]
        # Wine's own error messages stay on: a program that Wine fails to start says why only through them.
        self.env = dict(os.environ, WINEPREFIX=self.prefix, DISPLAY=self.display, WINEDEBUG=QUIET_WINE)
        self.temp_folder = os.path.join(self.prefix, "drive_c", "users", _user(), "Temp")
        # "i686": the shipped build, a 32-bit process in the 64-bit prefix (WoW64); "x86_64": the native build.
        self.arch = os.environ.get("ZN_E2E_ARCH", "x86_64")

    def system_folders(self):
        """(Unix folder, Windows name) of each form under which a program of this build runs from the system
        folder: a 32-bit program asking for System32 is sent to SysWOW64, and may name that folder itself."""
        windows = os.path.join(self.prefix, "drive_c", "windows")
        if self.arch == "i686":
            return [(os.path.join(windows, "syswow64"), "C:\\windows\\system32\\"),
                    (os.path.join(windows, "syswow64"), "C:\\windows\\syswow64\\")]
        return [(os.path.join(windows, "system32"), "C:\\windows\\system32\\")]

    # ---- paths -------------------------------------------------------------------------------------------
    @staticmethod
    def windows_path(unix_path):
        return "Z:" + os.path.abspath(unix_path).replace("/", "\\")

    def tool(self, name):
        return os.path.join(self.build, name + ".exe")

    # ---- processes ---------------------------------------------------------------------------------------
    def run(self, *args, timeout=120, env=None):
        """Runs a Windows console program to its end; returns (returncode, stdout without CRs)."""
        code, out, _ = self.run_capture(*args, timeout=timeout, env=env)
        return code, out

    def run_capture(self, *args, timeout=120, env=None):
        """As run, but also returns what the program wrote to stderr. A run that fails or prints nothing is
        described on our stderr (Wine's exit status, the time, the program's stderr), which a failing test shows."""
        for attempt in range(1, START_ATTEMPTS + 1):
            started = time.monotonic()
            proc = subprocess.run([W64, *args], env=env or self.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
            seconds = time.monotonic() - started
            out = proc.stdout.decode("latin-1").replace("\r", "")
            err = proc.stderr.decode("latin-1").replace("\r", "")
            if proc.returncode != 0 or not out:
                _note("%s: %s" % (_program(args), _describe(proc.returncode, seconds, err)))
            if attempt == START_ATTEMPTS or not _stillborn(proc.returncode, seconds, out, err):
                return proc.returncode, out, err
            _note("%s: Wine did not start it; starting it again" % _program(args))

    def start(self, *args, env=None, stderr_path=None):
        """Starts a Windows program; stdout is a pipe. Its stderr goes to stderr_path when given (the caller reads
        that file), else to a scratch file; exit_code shows it with Wine's exit status when the run gives none."""
        path = stderr_path or tempfile.mkstemp(prefix="stderr-", dir=_scratch())[1]
        with open(path, "wb") as err:
            proc = subprocess.Popen([W64, *args], env=env or self.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=err)
        proc.zn_started = time.monotonic()
        proc.zn_stderr = path
        proc.zn_start_again = lambda: self.start(*args, env=env, stderr_path=stderr_path)
        return proc

    def start_bootstrapper(self, exe, temp_folder=None, args=(), env=None):
        """Starts exe through zn_run, which reports its full exit code and ends it when it is ended itself.
        With temp_folder ("T:\\") the process gets that folder as its temp folder. args are joined with single
        blanks into the command-line tail (an argument holding a blank would arrive quoted); env adds variables."""
        command = [self.tool("zn_run")]
        if temp_folder:
            command += ["--temp", temp_folder]
        return self.start(*command, self.windows_path(exe), *args, env=dict(self.env, **env) if env else None)

    @contextlib.contextmanager
    def windows_version(self, version):
        """The prefix reports this version to programs started meanwhile; Windows 10 again afterwards, as the
        shared environment has it."""
        code = self.run("winecfg", "/v", version)[0]
        if code != 0:
            raise AssertionError("winecfg /v %s ended with %d" % (version, code))
        try:
            yield
        finally:
            self.run("winecfg", "/v", "win10")

    @staticmethod
    def exit_code(proc, timeout=120):
        """The exit code zn_run reports. A start that Wine never made (see STILLBORN_SECONDS) is made again."""
        for attempt in range(1, START_ATTEMPTS + 1):
            out, _ = proc.communicate(timeout=timeout)
            text = out.decode("latin-1").replace("\r", "")
            for line in text.splitlines():
                if line.startswith("exitcode="):
                    return int(line.split("=", 1)[1])
            # At most: the program may have ended some time before we came to wait for it.
            seconds = time.monotonic() - getattr(proc, "zn_started", time.monotonic())
            err = _stderr_of(proc)
            again = getattr(proc, "zn_start_again", None)
            if attempt == START_ATTEMPTS or again is None or not _stillborn(proc.returncode, seconds, text, err):
                raise AssertionError("no exit code from %s: %r (%s)" % (
                    _program(proc.args[1:]), text, _describe(proc.returncode, seconds, err, at_most=True)))
            _note("%s: %s; Wine did not start it, starting it again" % (
                _program(proc.args[1:]), _describe(proc.returncode, seconds, err, at_most=True)))
            proc.zn_retry = proc = again()

    def end(self, proc):
        """Ends a process started here (and, for zn_run, the program it runs) by its process id; and any start
        of it made again."""
        while proc is not None:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            proc = getattr(proc, "zn_retry", None)

    # ---- message boxes -----------------------------------------------------------------------------------
    def xdotool(self, *args, timeout=30):
        return subprocess.run(["xdotool", *args], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=timeout).stdout.decode().strip()

    def wait_for_window(self, caption, timeout=30):
        """X window id of the visible window with exactly this caption, or None."""
        try:
            out = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^%s$" % caption, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return out.splitlines()[0] if out else None

    def dismiss_message_box(self, caption="Installer"):
        """Waits for the box, reads its raw text through the probe, presses Return on it. Returns the text."""
        window = self.wait_for_window(caption)
        if window is None:
            raise AssertionError("no %r box appeared" % caption)
        code, text = self.run(self.tool("zn_probe"), caption)
        if code != 0:
            raise AssertionError("the probe did not find the %r box" % caption)
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "Return")
        return text

    # ---- the temp folder ---------------------------------------------------------------------------------
    def temp_entries(self):
        return set(os.listdir(self.temp_folder))

    # ---- building payloads -------------------------------------------------------------------------------
    def stamp(self, archive, output, mode=None, verify=True):
        args = [self.tool("znstamp")]
        if mode is not None:
            args += ["--mode", str(mode)]
        if not verify:
            args.append("--no-verify")  # a payload the stamp's own test would refuse
        args += [self.windows_path(self.build_bootstrapper()), self.windows_path(archive), self.windows_path(output)]
        return self.run(*args)

    def build_bootstrapper(self):
        return os.path.join(self.build, "znunpack.exe")


def _program(args):
    return os.path.basename(str(args[0]).replace("\\", "/")) if args else "wine64"


def _describe(status, seconds, err, at_most=False):
    """Wine's exit status, the time the run took and the end of what the program wrote to stderr."""
    err = err.strip()
    if len(err) > 2000:
        err = "..." + err[-2000:]
    return "wine64 exit status %s %s %.2f s, stderr %r" % (status, "within" if at_most else "after", seconds, err)


def _stillborn(status, seconds, out, err):
    return (status != 0 and seconds < STILLBORN_SECONDS and not out
            and all(WINE_ERROR_LINE.match(line) for line in err.splitlines() if line.strip()))


def _stderr_of(proc):
    path = getattr(proc, "zn_stderr", None)
    if path is None:
        return "(not kept)"
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1").replace("\r", "")
    except OSError as e:
        return "(unreadable: %s)" % e


_scratch_folder = None


def _scratch():
    """A folder of this test process for what the programs it starts write to stderr; removed when it ends."""
    global _scratch_folder
    if _scratch_folder is None:
        _scratch_folder = tempfile.mkdtemp(prefix="zn-e2e-stderr-")
        atexit.register(shutil.rmtree, _scratch_folder, True)
    return _scratch_folder


def _note(text):
    print("[wine] " + text, file=sys.stderr, flush=True)


def _user():
    import pwd
    return pwd.getpwuid(os.getuid()).pw_name


def fixed_bytes(size, seed=20261215):
    """Incompressible bytes, the same on every run."""
    return random.Random(seed).randbytes(size)


def make_arj(folder, files, name="payload.arj"):
    """Packs {name: bytes} with Debian's arj into folder/name and returns its path."""
    src = os.path.join(folder, "src")
    os.makedirs(src, exist_ok=True)
    for rel, data in files.items():
        with open(os.path.join(src, rel), "wb") as f:
            f.write(data)
    archive = os.path.join(folder, name)
    subprocess.run(["arj", "a", "-i", "-y", archive, *files.keys()], cwd=src, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return archive


class ScratchDir:
    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="zn-e2e-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


class MountRefused(Exception):
    pass


class SmallVolume:
    """A tmpfs of the given size mounted for the test and mapped to a drive letter of the prefix.
    Raises MountRefused where mounting is not allowed (not root)."""

    def __init__(self, wine, size, drive="t:"):
        self.wine, self.size, self.drive = wine, size, drive

    def __enter__(self):
        self.mount = tempfile.mkdtemp(prefix="zn-small-")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % self.size, "tmpfs", self.mount],
                          stderr=subprocess.DEVNULL).returncode != 0:
            os.rmdir(self.mount)
            raise MountRefused("cannot mount a tmpfs here (needs root)")
        self.link = os.path.join(self.wine.prefix, "dosdevices", self.drive)
        if os.path.lexists(self.link):
            os.remove(self.link)
        os.symlink(self.mount, self.link)
        return self.mount

    def __exit__(self, *exc):
        os.remove(self.link)
        for _ in range(50):
            if subprocess.run(["umount", self.mount], stderr=subprocess.DEVNULL).returncode == 0:
                os.rmdir(self.mount)
                return
            time.sleep(0.1)
        print("warning: could not unmount %s" % self.mount)
