"""End-to-end: an elevated run reaches its executable and its working folder only through what it pinned.
A local user's moves are played by helpers inside the same Wine prefix (share modes bind Windows handles only,
so a rename from the Unix side would prove nothing)."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import W64, ScratchDir, Wine, _user, fixed_bytes, make_arj  # noqa: E402

HEADER_FAILED = ("Internal error occured while extracting files for installation.\n"
                 "Installation cannot proceed further.\nAborting Installation")
NOT_STARTED = 129
SHARING_VIOLATION = 32
FILE_NOT_FOUND, PATH_NOT_FOUND = 2, 3


def launch_output(proc, timeout=120):
    out, _ = proc.communicate(timeout=timeout)
    return dict(line.split("=", 1) for line in out.decode("utf-8", "replace").replace("\r", "").splitlines()
                if "=" in line)


class PinningE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()
        with open(cls.wine.tool("zn_setp_double"), "rb") as f:
            cls.setp = f.read()
        cls.windows_temp = "C:\\users\\%s\\Temp\\" % _user()

    def stamped(self, folder, files, exe_folder=None, name="payload.arj"):
        """A silent bootstrapper carrying the installer double and files; returns its path."""
        work = os.path.join(folder, os.path.splitext(name)[0])
        os.makedirs(work, exist_ok=True)
        archive = make_arj(work, dict(files, **{"setp.exe": self.setp}), name)
        exe_folder = exe_folder or os.path.join(folder, "kit")
        os.makedirs(exe_folder, exist_ok=True)
        exe = os.path.join(exe_folder, "setup.exe")
        code, out = self.wine.stamp(archive, exe, "silent")
        self.assertEqual(code, 0, out)
        return exe

    def record_env(self, folder):
        record = os.path.join(folder, "record.txt")
        return record, dict(self.wine.env, ZN_SETP_RECORD=Wine.windows_path(record), ZN_SETP_EXIT="0")

    def launch(self, exe, env, *options):
        return self.wine.start(self.wine.tool("zn_launch"), *options, Wine.windows_path(exe), env=env)

    def test_SwappedExecutableIsNeverRead(self):
        # The running setup.exe is renamed and another stamped file put at its path before start-up runs: the
        # replacement is not the running image, so the run stops with the header error and 129, and nothing of
        # either payload is staged or started.
        with ScratchDir() as folder:
            exe = self.stamped(folder, {"original.txt": b"consented to\n"})
            replacement = self.stamped(folder, {"planted.txt": b"never consented to\n"},
                                       exe_folder=os.path.join(folder, "other"), name="other.arj")
            record, env = self.record_env(folder)
            before = self.wine.temp_entries()
            trace = os.path.join(folder, "debug.txt")
            with open(trace, "wb") as err:
                # Silent: the header error goes to the debug output, and no box waits for a click.
                proc = subprocess.Popen([W64, self.wine.tool("zn_launch"), "--swap", Wine.windows_path(replacement),
                                         Wine.windows_path(exe)], env=dict(env, WINEDEBUG="-all,+debugstr"),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
            try:
                result = launch_output(proc)
            finally:
                self.wine.end(proc)
            with open(trace, encoding="latin-1") as f:
                self.assertIn('OutputDebugStringA "Installer : %s"' % HEADER_FAILED.replace("\n", "\\n"), f.read())
            self.assertEqual(result.get("swapped"), "1", result)
            self.assertEqual(int(result["exitcode"]), NOT_STARTED)
            self.assertFalse(os.path.exists(record), "an installer was started")
            self.assertEqual(self.wine.temp_entries(), before, "the run stopped before making its working folder")

    def test_UnswappedExecutableRunsThrough(self):
        # The same launcher without the swap: the pinned image is the running one and the installer starts.
        with ScratchDir() as folder:
            exe = self.stamped(folder, {"original.txt": b"consented to\n"})
            record, env = self.record_env(folder)
            before = self.wine.temp_entries()
            proc = self.launch(exe, env)
            try:
                result = launch_output(proc)
            finally:
                self.wine.end(proc)
            self.assertEqual(int(result["exitcode"]), 0, result)
            self.assertTrue(os.path.exists(record), "the installer was not started")
            self.assertEqual(self.wine.temp_entries(), before)

    def test_WorkFolderCannotBeSwappedForALink(self):
        # A poller tries to rename the working folder for as long as it exists, to put a link to a victim
        # folder under its name. Every attempt while the folder holds anything is refused; the victim keeps its
        # files and the run ends normally.
        with ScratchDir() as folder:
            victim = os.path.join(folder, "victim")
            os.makedirs(os.path.join(victim, "sub"))
            for rel in ("keep.txt", os.path.join("sub", "deep.txt")):
                with open(os.path.join(victim, rel), "wb") as f:
                    f.write(b"victim's\n")
            # A stored payload big enough that the folder stays a while: the copy and the unpacking.
            exe = self.stamped(folder, {"big.bin": fixed_bytes(24 << 20), "readme.txt": b"x\n"})
            record, env = self.record_env(folder)
            before = self.wine.temp_entries()
            poller = self.wine.start(self.wine.tool("zn_poll"), self.windows_temp, Wine.windows_path(victim), "90")
            try:
                self.assertEqual(poller.stdout.readline().decode().strip(), "ready")
                proc = self.launch(exe, env)
                try:
                    result = launch_output(proc, timeout=150)
                finally:
                    self.wine.end(proc)
                out = poller.communicate(timeout=100)[0].decode("utf-8", "replace").replace("\r", "")
            finally:
                self.wine.end(poller)
            lines = out.splitlines()
            summary = dict(pair.split("=") for pair in lines[-1].split())
            self.assertGreater(int(summary["attempts"]), 0, "the poller never saw the working folder: %r" % out)
            refusals = [int(line.split()[-1]) for line in lines if line.startswith("refused ")]
            # While the folder exists every rename is refused by its pin; a try that comes after the clean-up
            # has removed it finds nothing to rename.
            self.assertIn(SHARING_VIOLATION, refusals, out)
            self.assertTrue(set(refusals) <= {SHARING_VIOLATION, FILE_NOT_FOUND, PATH_NOT_FOUND}, out)
            for line in lines:
                if line.startswith("renamed "):
                    # Only the emptied folder, after the clean-up released it, can still be moved.
                    self.assertTrue(line.endswith(" left=0"), out)
            self.assertTrue(os.path.exists(os.path.join(victim, "keep.txt")))
            self.assertTrue(os.path.exists(os.path.join(victim, "sub", "deep.txt")))
            self.assertEqual(int(result["exitcode"]), 0, result)
            self.assertTrue(os.path.exists(record), "the installer was not started")
            for name in self.wine.temp_entries() - before:  # what a late rename may have left
                path = os.path.join(self.wine.temp_folder, name)
                os.remove(path) if os.path.islink(path) else shutil.rmtree(path)

    def test_LinkPlantedInsideTheWorkFolderIsNotFollowed(self):
        # From the Unix side (no share mode applies there) a link to a victim folder is planted inside the
        # working folder as soon as it appears. The clean-up removes links, never what they point at; Wine has
        # no call that removes a link to a folder, so there the link and the folder holding it stay.
        with ScratchDir() as folder:
            victim = os.path.join(folder, "victim")
            os.makedirs(victim)
            with open(os.path.join(victim, "keep.txt"), "wb") as f:
                f.write(b"victim's\n")
            exe = self.stamped(folder, {"big.bin": fixed_bytes(24 << 20), "readme.txt": b"x\n"})
            record, env = self.record_env(folder)
            before = self.wine.temp_entries()
            proc = self.launch(exe, env)
            planted = None
            try:
                deadline = time.time() + 60
                while planted is None and time.time() < deadline and proc.poll() is None:
                    for name in self.wine.temp_entries() - before:
                        planted = os.path.join(self.wine.temp_folder, name, "planted")
                        os.symlink(victim, planted)
                        break
                    else:
                        time.sleep(0.01)  # yield to the run; copying the payload takes far longer
                result = launch_output(proc)
            finally:
                self.wine.end(proc)
            self.assertIsNotNone(planted, "the working folder was never seen")
            self.assertEqual(int(result["exitcode"]), 0, result)
            self.assertTrue(os.path.exists(os.path.join(victim, "keep.txt")), "the clean-up followed the link")
            self.assertTrue(os.path.exists(record), "the installer was not started")
            left = self.wine.temp_entries() - before
            self.assertTrue(left <= {os.path.basename(os.path.dirname(planted))}, left)
            if left:
                self.assertEqual(os.listdir(os.path.dirname(planted)), ["planted"], "only the link stays")
                os.remove(planted)
                os.rmdir(os.path.dirname(planted))

    def test_BootstrapperInAFolderOutsideTheAnsiCodePage(self):
        # Started from a folder named Жук (not in code page 1252): the run goes through.
        with ScratchDir() as folder:
            stamped = self.stamped(folder, {"readme.txt": b"x\n"})  # znstamp takes 8-bit paths
            os.makedirs(os.path.join(folder, "Жук"))
            exe = shutil.copy(stamped, os.path.join(folder, "Жук", "setup.exe"))
            record, env = self.record_env(folder)
            before = self.wine.temp_entries()
            proc = self.launch(exe, env)
            try:
                result = launch_output(proc)
            finally:
                self.wine.end(proc)
            self.assertEqual(int(result["exitcode"]), 0, result)
            self.assertTrue(os.path.exists(record), "the installer was not started")
            self.assertEqual(self.wine.temp_entries(), before)

    def test_TempFolderOutsideTheAnsiCodePage(self):
        # A user whose temp folder is named Жук: the run works in the folder's short form.
        with ScratchDir() as folder:
            exe = self.stamped(folder, {"readme.txt": b"x\n"})
            record, env = self.record_env(folder)
            temp = os.path.join(self.wine.temp_folder, "Жук")
            os.makedirs(temp, exist_ok=True)
            try:
                proc = self.launch(exe, env, "--temp", self.windows_temp + "Жук\\")
                try:
                    result = launch_output(proc)
                finally:
                    self.wine.end(proc)
                self.assertEqual(int(result["exitcode"]), 0, result)
                self.assertTrue(os.path.exists(record), "the installer was not started")
                self.assertEqual(os.listdir(temp), [], "the working folder is gone")
            finally:
                shutil.rmtree(temp, ignore_errors=True)

    def test_TempFolderReachedThroughALink(self):
        # The temp folder given is a link to another folder: once made, the working folder is used by its own
        # path, so the installer is started from there and the link is never gone through again.
        with ScratchDir() as folder:
            exe = self.stamped(folder, {"readme.txt": b"x\n"})
            record, env = self.record_env(folder)
            real = os.path.join(folder, "real")
            os.makedirs(real)
            link = os.path.join(folder, "link")
            os.symlink(real, link)
            proc = self.launch(exe, env, "--temp", Wine.windows_path(link) + "\\")
            try:
                result = launch_output(proc)
            finally:
                self.wine.end(proc)
            self.assertEqual(int(result["exitcode"]), 0, result)
            self.assertTrue(os.path.exists(record), "the installer was not started")
            fields = {}
            with open(record, encoding="utf-8") as f:
                for line in f.read().splitlines():
                    key, _, value = line.partition("=")
                    fields.setdefault(key, value)
            started = fields["exe"].lower()
            self.assertTrue(started.startswith(Wine.windows_path(real).lower() + "\\zn"), fields["exe"])
            self.assertEqual(os.listdir(real), [], "the working folder is gone")


if __name__ == "__main__":
    unittest.main()
