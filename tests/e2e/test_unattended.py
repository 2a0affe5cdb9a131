"""End-to-end: unattended runs under Wine. A silent bootstrapper, or one started where nobody can see its
windows (a window station of its own, as a service or a SYSTEM deployment has), shows no box at all: each
box's text goes to the debug output and the run ends at once with the code the box would have ended it with."""
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import W64, MountRefused, SmallVolume, Wine, fixed_bytes, make_arj  # noqa: E402

CORRUPT = ("Installer : The Installation files seems to be corrupt.\nPlease contact your vendor.\n"
           "Installation cannot proceed further")
NO_SPACE = ("Installer : Insufficient disk space for extraction.\nInstallation cannot proceed further.\n"
            "Aborting Installation")
OS_REFUSED = "Installer : This setup is not applicable for Windows 7, Windows Server 2008 or previous versions."
GUARD_START = "Security Warning : Kindly remove uxtheme.dll from location\r\n"
# A run that waits for a click never ends by itself; one that does not ends well within this.
SECONDS = 30


def debug_escaped(text):
    """A text as Wine's debugstr channel prints it."""
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


class UnattendedE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()

    def setUp(self):
        self.assertEqual(self.wine.run("winecfg", "/v", "win10")[0], 0)
        self.scratch = tempfile.mkdtemp(prefix="zn-unattended-")
        self.before = self.wine.temp_entries()

    def tearDown(self):
        for name in self.wine.temp_entries() - self.before:
            shutil.rmtree(os.path.join(self.wine.temp_folder, name), ignore_errors=True)
        shutil.rmtree(self.scratch, ignore_errors=True)

    # ---- helpers ---------------------------------------------------------------------------------------------
    def stamped(self, mode, payload_size=1 << 20):
        with open(self.wine.tool("zn_setp_double"), "rb") as f:
            installer = f.read()
        folder = tempfile.mkdtemp(dir=self.scratch)
        archive = make_arj(folder, {"setp.exe": installer, "data.bin": fixed_bytes(payload_size)})
        exe = os.path.join(folder, "setup.exe")
        code, out = self.wine.stamp(archive, exe, mode)
        self.assertEqual(code, 0, out)
        return exe

    def cut_short(self, exe):
        """The first 500,000 bytes, as a download cut short leaves them."""
        with open(exe, "rb") as f:
            head = f.read(500000)
        self.assertLess(len(head), os.path.getsize(exe))
        cut = os.path.join(os.path.dirname(exe), "cut.exe")
        with open(cut, "wb") as f:
            f.write(head)
        return cut

    def run_unattended(self, exe, temp_folder=None, station=None):
        """Runs exe to its end, watching for any visible top-level window of it (not possible on a station of
        its own, which no other program's windows share). Returns (exit code, window caption or None, debug
        texts); fails when the run is still going after SECONDS."""
        command = [self.wine.tool("zn_run")]
        if temp_folder:
            command += ["--temp", temp_folder]
        command += ["--station", station] if station else ["--watch"]
        trace = os.path.join(self.scratch, "debug.txt")
        with open(trace, "wb") as err:
            proc = subprocess.Popen([W64, *command, self.wine.windows_path(exe)],
                                    env=dict(self.wine.env, WINEDEBUG="-all,+debugstr"),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
        try:
            out, _ = proc.communicate(timeout=SECONDS)
        except subprocess.TimeoutExpired:
            self.fail("still running after %d s: it waits for a click nobody can give" % SECONDS)
        finally:
            self.wine.end(proc)
        values = dict(line.split("=", 1) for line in out.decode("latin-1").replace("\r", "").splitlines()
                      if "=" in line)
        self.assertIn("exitcode", values, out)
        if not station:
            self.assertIn("windowshown", values, out)
        window = values["window"] if values.get("windowshown") == "1" else None
        with open(trace, encoding="latin-1") as f:
            texts = re.findall(r'OutputDebugString[AW] L?"(.*)"$', f.read(), re.M)
        return int(values["exitcode"]), window, texts

    @contextlib.contextmanager
    def small_temp_volume(self, size):
        volume = SmallVolume(self.wine, size)
        try:
            volume.__enter__()
        except MountRefused as refused:
            self.skipTest(str(refused))
        try:
            yield
        finally:
            volume.__exit__(None, None, None)

    # ---- silent mode -------------------------------------------------------------------------------------------
    def test_SilentCutDownloadEndsWith131WithoutAWindow(self):
        cut = self.cut_short(self.stamped("silent"))
        code, window, texts = self.run_unattended(cut)
        self.assertEqual((code, window), (131, None))
        self.assertIn(debug_escaped(CORRUPT), texts)

    def test_SilentRunOnASmallTempVolumeEndsWith130WithoutAWindow(self):
        exe = self.stamped("silent")
        with self.small_temp_volume("50m"):
            code, window, texts = self.run_unattended(exe, temp_folder="T:\\")
        self.assertEqual((code, window), (130, None))
        self.assertIn(debug_escaped(NO_SPACE), texts)

    def test_SilentRunOnWindows7EndsWith1150WithoutABox(self):
        exe = self.stamped("silent")
        with self.wine.windows_version("win7"):
            code, window, texts = self.run_unattended(exe)
        self.assertEqual((code, window), (1150, None))
        self.assertIn(debug_escaped(OS_REFUSED), texts)

    def test_SilentRunWithAPlantedDllItCannotMoveEndsWith132WithoutABox(self):
        exe = self.stamped("silent")
        folder = os.path.dirname(exe)
        planted = os.path.join(folder, "uxtheme.dll")
        shutil.copy(os.path.join(self.wine.prefix, "drive_c", "windows", "system32", "uxtheme.dll"), planted)
        holder = self.wine.start(self.wine.tool("zn_hold"), self.wine.windows_path(planted))
        try:
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            code, window, texts = self.run_unattended(exe)
        finally:
            self.wine.end(holder)
            holder.stdout.close()
        self.assertEqual((code, window), (132, None))
        self.assertTrue(any(t.startswith(debug_escaped(GUARD_START)) for t in texts), texts)
        self.assertEqual(self.wine.temp_entries(), self.before, "nothing was unpacked")

    # ---- no desktop a user can see ----------------------------------------------------------------------------
    def test_StandardRunWithoutAnInteractiveDesktopShowsNoBox(self):
        # The same stops as a standard run on the user's desktop shows with a box (the start-up and
        # environment-check tests), here on a window station without WSF_VISIBLE.
        exe = self.stamped("standard")
        code, _, texts = self.run_unattended(self.cut_short(exe), station="ZnUnattendedStation")
        self.assertEqual(code, 131)
        self.assertIn(debug_escaped(CORRUPT), texts)
        with self.wine.windows_version("win7"):
            code, _, texts = self.run_unattended(exe, station="ZnUnattendedStation")
        self.assertEqual(code, 1150)
        self.assertIn(debug_escaped(OS_REFUSED), texts)


if __name__ == "__main__":
    unittest.main()
