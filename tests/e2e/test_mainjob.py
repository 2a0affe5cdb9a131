"""End-to-end: the main job of a stamped bootstrapper under Wine: the unpacking dialog, the extraction
sequence with its nested archives and debug texts, cancel, and a damaged payload."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import REG_32, Wine, fixed_bytes, make_arj  # noqa: E402

EXTRACTION_ERROR = ("Internal error occured while extracting files for installation.\n"
                    "Installation cannot proceed further.\nAborting Installation")
NOT_STARTED = 129
CANCELLED = 1602  # what deployment tools read as "cancelled by the user"
WORK_FOLDER = re.compile(r"^ZN\d{4}\.ins$")
ODS = re.compile(r'OutputDebugStringA "(.*)"$')
FOLDER_TEXT = re.compile(r"^C:\\users\\[^\\]+\\Temp\\ZN\d{4}\.ins\\$")
SEQUENCE_TEXTS = {"Setup Downloader: " + t for t in (
    "ExtractFilesToFolder",
    "Failed ExtractFilesToFolder for ZNDATA.ARJ",
    "Calling MoveFileAndAddDelTmpExeEntryToRunOnce(): FALSE == m_bSilentMode",
    "ExtractFilesToFolder() FAILED for KM.ARJ", "ExtractFilesToFolder() SUCCESS for KM.ARJ",
    "Failed ExtractFilesToFolder for TorvDat.ARJ", "SUCCESS ExtractFilesToFolder for TorvDat.ARJ",
    "Failed ExtractFilesToFolder for SETP.ARJ", "SUCCESS ExtractFilesToFolder for SETP.ARJ",
    "Failed ExtractFilesToFolder for BASE.ARJ", "SUCCESS ExtractFilesToFolder for BASE.ARJ",
    "Calling MoveFileAndAddDelTmpExeEntryToRunOnce if m_bSilentMode = FALSE",
    "Calling PerformRenameOperation()", "PerformRenameOperation() failed.",
    "Calling InstallRedisPakg() with : ", "InstallRedisPakg() FAILED",
    "Calling CallTheInstaller()")}

# Template 102: id -> (class, text, x, y, width, height in dialog units, style bits that must be set).
CONTROLS = {
    2: ("Button", "&Cancel", 191, 34, 50, 14, 0x50010000),        # child, visible, tab stop
    1003: ("Static", "Extracting files for installation...", 40, 7, 200, 8, 0x50020000),  # + group
    1001: ("msctls_progress32", "Progress1", 41, 17, 200, 11, 0x50800000),  # + border
    1002: ("Static", "", 12, 8, 20, 20, 0x50000003),              # + SS_ICON
}


def many_files(count, size=1024):
    return {"f%05d.bin" % i: fixed_bytes(size, seed=i) for i in range(count)}


class MainJobE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()
        cls.shots = os.path.join(cls.wine.build, "e2e-screenshots")
        os.makedirs(cls.shots, exist_ok=True)

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="zn-mainjob-")
        self.record = os.path.join(self.scratch, "setp-record.txt")
        self.before = self.wine.temp_entries()
        self.procs = []

    def tearDown(self):
        for proc in self.procs:
            self.wine.end(proc)
        # A run that leaves its working folder (a TorvDat sub-folder keeps it) is cleared here.
        for name in self.wine.temp_entries() - self.before:
            path = os.path.join(self.wine.temp_folder, name)
            shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else os.remove(path)
        shutil.rmtree(self.scratch, ignore_errors=True)

    # ---- building and running ------------------------------------------------------------------------------
    def setp_double(self):
        with open(self.wine.tool("zn_setp_double"), "rb") as f:
            return f.read()

    def with_helper(self, files):
        """files plus the temp-cleanup helper; any copy an earlier run placed in the temp folder is removed, so
        that a copy this run places shows."""
        placed = os.path.join(self.wine.temp_folder, "ZNDELTMP.EXE")
        if os.path.exists(placed):
            os.remove(placed)
        self.before.discard("ZNDELTMP.EXE")
        with open(self.wine.tool("zn_zndeltmp_double"), "rb") as f:
            return dict(files, **{"ZNDELTMP.EXE": f.read()})

    def stamped(self, files, mode=None, name="payload.arj", verify=True):
        folder = tempfile.mkdtemp(dir=self.scratch)
        archive = make_arj(folder, files, name)
        exe = os.path.join(folder, "setup.exe")
        code, out = self.wine.stamp(archive, exe, mode, verify)
        self.assertEqual(code, 0, out)
        return exe

    def many_members(self, count):
        """A bootstrapper in standard mode whose payload is count small members and the installer double. Packing
        thousands of members takes seconds and the runs only read the result, so it is made once for all the
        cases of a run (one process each) and made again when the bootstrapper, the stamp or the double change."""
        tools = [self.wine.build_bootstrapper(), self.wine.tool("znstamp"), self.wine.tool("zn_setp_double")]
        key = "-".join("%x.%x" % (os.stat(t).st_mtime_ns, os.stat(t).st_size) for t in tools)
        exe = os.path.join(self.wine.state, "cache", "%d-%s.exe" % (count, key))
        if not os.path.exists(exe):
            folder = tempfile.mkdtemp(dir=self.scratch)
            archive = make_arj(folder, dict(many_files(count), **{"setp.exe": self.setp_double()}))
            os.makedirs(os.path.dirname(exe), exist_ok=True)
            made = exe + ".part"
            code, out = self.wine.stamp(archive, made, "standard")
            self.assertEqual(code, 0, out)
            os.replace(made, exe)
        return exe

    def nested(self, files, name):
        """An inner archive's bytes."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        with open(make_arj(folder, files, name), "rb") as f:
            return f.read()

    def start(self, exe, debug=False, setp_exit=7, args=(), env_extra=None):
        env = dict(self.wine.env, ZN_SETP_RECORD=Wine.windows_path(self.record), ZN_SETP_EXIT=str(setp_exit),
                   ZN_SETP_PROBE_DIALOG="1", **(env_extra or {}))
        stderr_path = None
        if debug:
            env["WINEDEBUG"] = "-all,+debugstr"
            self.debug_log = stderr_path = os.path.join(self.scratch, "debug.txt")
        proc = self.wine.start(self.wine.tool("zn_run"), Wine.windows_path(exe), *args, env=env,
                               stderr_path=stderr_path)
        self.procs.append(proc)
        return proc

    def dialog(self, command, timeout_ms=30000):
        return self.wine.run(self.wine.tool("zn_dialog"), command, str(timeout_ms), timeout=timeout_ms / 1000 + 30)

    def start_watch(self):
        """Starts polling for the dialog before the bootstrapper starts, so no moment of it is missed."""
        proc = self.wine.start(self.wine.tool("zn_dialog"), "watch", "120000")
        self.procs.append(proc)
        time.sleep(0.5)
        return proc

    @staticmethod
    def watch_result(proc):
        out, _ = proc.communicate(timeout=180)
        return dict(line.split("=", 1) for line in out.decode().replace("\r", "").splitlines() if "=" in line)

    def installer_ran(self):
        return os.path.exists(self.record)

    def expected_completed_exit(self, setp_exit=7):
        """A run that got to the installer started it (the double) and ends with its exit code."""
        self.assertTrue(self.installer_ran(), "the installer was started")
        return setp_exit

    def debug_texts(self):
        texts = []
        with open(self.debug_log, "rb") as f:
            for line in f.read().decode("latin-1").splitlines():
                m = ODS.search(line.rstrip("\r"))
                if m:
                    texts.append(m.group(1).replace("\\\\", "\\"))
        return texts

    def new_entries(self):
        return self.wine.temp_entries() - self.before

    # ---- the dialog ----------------------------------------------------------------------------------------
    def test_StandardModeShowsTheDialog(self):
        exe = self.many_members(1500)
        proc = self.start(exe)
        code, info = self.dialog("info")
        self.assertEqual(code, 0, "the dialog did not show")
        window = self.wine.wait_for_window(r"Unpacking\.\.\.")
        self.assertIsNotNone(window)
        shot = os.path.join(self.shots, "unpacking-standard.png")
        subprocess.run(["import", "-window", window, shot], env=self.wine.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertGreater(os.path.getsize(shot), 1000)
        _, later = self.dialog("info")
        exit_code = self.wine.exit_code(proc)

        state = dict(line.split("=", 1) for line in info.splitlines() if "=" in line and not line.startswith("control"))
        self.assertEqual(state["caption"], "Unpacking...")
        self.assertEqual(state["visible"], "1")
        style, exstyle = int(state["style"], 16), int(state["exstyle"], 16)
        for bit in (0x80000000, 0x10000000, 0x00C00000, 0x80):  # popup, visible, caption, modal frame
            self.assertEqual(style & bit, bit, hex(style))
        self.assertEqual(style & 0x00080000, 0, "no system menu, so no close box")
        self.assertEqual(exstyle & 0x40000, 0x40000, "taskbar button (WS_EX_APPWINDOW)")
        self.assertEqual(exstyle & 0x400000, 0, "left to right")
        self.assertEqual(state["icon"], "1")
        controls = {}
        for line in info.splitlines():
            if line.startswith("control "):
                fields = dict(re.findall(r"(\w+)=((?:[^ ]| (?!\w+=))*)", line[len("control "):]))
                controls[int(fields["id"])] = fields
        self.assertEqual(sorted(controls), sorted(CONTROLS))
        # Pixels per dialog unit, from the bar (200 x 11 units); every control must sit where the template says.
        bar = [int(v) for v in controls[1001]["client"].split(",")]
        unit_x, unit_y = (bar[2] - bar[0]) / 200, (bar[3] - bar[1]) / 11
        for cid, (cls, text, x, y, w, h, style_bits) in CONTROLS.items():
            with self.subTest(control=cid):
                c = controls[cid]
                self.assertEqual(c["class"].lower(), cls.lower())
                if cid != 1002:
                    self.assertEqual(c["text"], text)
                style = int(c["style"], 16)
                if cid == 1001:  # the bar drops its border style when it is created (it draws its own edge)
                    style |= 0x00800000
                self.assertEqual(style & style_bits, style_bits, c["style"])
                self.assertEqual(c["visible"], "1")
                left, top, right, bottom = (int(v) for v in c["client"].split(","))
                places = [(left, x * unit_x), (top, y * unit_y)]
                if cid != 1002:  # an icon control takes the size of its icon
                    places += [(right - left, w * unit_x), (bottom - top, h * unit_y)]
                for got, want in places:
                    self.assertLessEqual(abs(got - want), 1.5, (c["client"], x, y, w, h, unit_x, unit_y))
        self.assertEqual(int(controls[1002]["style"], 16) & 0x1F, 3, "SS_ICON")
        self.assertEqual(int(controls[2]["style"], 16) & 0xF, 0, "a push button, not the default one")

        # The bar moves member by member over the payload's 1501 members.
        first = re.search(r"progress=(\d+)/(\d+)", info)
        second = re.search(r"progress=(\d+)/(\d+)", later)
        self.assertEqual(first.group(2), "1501")
        if second:  # the second look may come after the dialog is gone
            self.assertGreaterEqual(int(second.group(1)), int(first.group(1)))
        self.assertEqual(exit_code, self.expected_completed_exit())
        # The dialog, which cannot repaint while the installer is waited for, was out of sight before it started.
        with open(self.record, encoding="utf-8") as f:
            seen = [line for line in f.read().splitlines() if line.startswith("dialog=")]
        self.assertEqual(seen, ["dialog=hidden"])

    def test_SilentModeNeverShowsTheDialog(self):
        # The payload carries the temp-cleanup helper: a silent run leaves no copy of it.
        exe = self.stamped(self.with_helper(dict(many_files(300), **{"setp.exe": self.setp_double()})), mode="silent")
        watch = self.start_watch()
        exit_code = self.wine.exit_code(self.start(exe))
        seen = self.watch_result(watch)
        self.assertEqual(seen["found"], "1", "the dialog exists in silent mode")
        self.assertGreater(int(seen["polls"]), 10)
        self.assertEqual(seen["visible"], "0", "but is never visible")
        self.assertEqual(exit_code, self.expected_completed_exit())
        self.assertEqual(self.new_entries(), set())

    def test_OtherModesShowTheDialog(self):
        for mode in ("2", "0x80"):
            with self.subTest(mode=mode):
                byte = int(mode, 0)
                files = self.with_helper(dict(many_files(300), **{"setp.exe": self.setp_double()}))
                exe = self.stamped(files, mode=byte)
                watch = self.start_watch()
                exit_code = self.wine.exit_code(self.start(exe))
                seen = self.watch_result(watch)
                self.assertEqual(seen["visible"], "1")
                self.assertEqual(exit_code, self.expected_completed_exit())
                self.assertEqual(self.new_entries(), set(), "no helper copy, no working folder")
                if os.path.exists(self.record):
                    os.remove(self.record)

    def test_CancelDuringAManyMemberPayload(self):
        exe = self.many_members(3000)
        proc = self.start(exe, debug=True)
        code, out = self.dialog("cancel")
        self.assertEqual(code, 0, "the dialog did not show")
        self.assertEqual(self.wine.exit_code(proc), CANCELLED)
        self.assertFalse(self.installer_ran(), "the installer must not start")
        self.assertEqual(self.new_entries(), set(), "the working folder is removed")
        texts = self.debug_texts()
        self.assertIn("Setup Downloader: Failed ExtractFilesToFolder for ZNDATA.ARJ", texts)
        self.assertNotIn("Setup Downloader: Calling CallTheInstaller()", texts)

    def test_LinkPlantedDuringACancelledRunIsNotFollowed(self):
        # A link to a victim folder is planted in the working folder from the Unix side as soon as the folder
        # appears; the run is then cancelled, and the failure clean-up removes the folder's tree. It must remove
        # links, never what they point at. Wine has no call that removes a link to a folder, so the link and the
        # folder holding it may stay there.
        victim = os.path.join(self.scratch, "victim")
        os.makedirs(os.path.join(victim, "sub"))
        for rel in ("keep.txt", os.path.join("sub", "deep.txt")):
            with open(os.path.join(victim, rel), "wb") as f:
                f.write(b"victim's\n")
        exe = self.many_members(3000)
        proc = self.start(exe, debug=True)
        planted = None
        deadline = time.time() + 60
        while planted is None and time.time() < deadline and proc.poll() is None:
            for name in self.new_entries():
                if WORK_FOLDER.match(name):
                    planted = os.path.join(self.wine.temp_folder, name, "planted")
                    os.symlink(victim, planted)
                    break
            else:
                time.sleep(0.01)
        self.assertIsNotNone(planted, "the working folder was never seen")
        code, out = self.dialog("cancel")
        self.assertEqual(code, 0, "the dialog did not show")
        self.assertEqual(self.wine.exit_code(proc), CANCELLED)
        self.assertFalse(self.installer_ran(), "the installer must not start")
        self.assertIn("Setup Downloader: Failed ExtractFilesToFolder for ZNDATA.ARJ", self.debug_texts())
        self.assertEqual(sorted(os.listdir(victim)), ["keep.txt", "sub"], "the clean-up followed the link")
        self.assertEqual(os.listdir(os.path.join(victim, "sub")), ["deep.txt"])
        left = self.new_entries()
        self.assertTrue(left <= {os.path.basename(os.path.dirname(planted))}, left)
        if left:
            self.assertEqual(os.listdir(os.path.dirname(planted)), ["planted"], "only the link stays")
            os.remove(planted)

    def test_EscapeAndAltF4ChangeNothing(self):
        exe = self.many_members(3000)
        proc = self.start(exe, debug=True)
        window = self.wine.wait_for_window(r"Unpacking\.\.\.")
        self.assertIsNotNone(window, "the dialog did not show")
        self.wine.xdotool("windowfocus", "--sync", window)
        self.wine.xdotool("key", "Escape")
        self.wine.xdotool("key", "alt+F4")
        self.wine.xdotool("key", "F1")
        code, info = self.dialog("info", 1000)
        self.assertEqual(code, 0, "the dialog is still up after Esc, Alt+F4 and F1")
        exit_code = self.wine.exit_code(proc)
        texts = self.debug_texts()
        self.assertIn("Setup Downloader: Calling CallTheInstaller()", texts, "the run went on to the installer")
        self.assertEqual(exit_code, self.expected_completed_exit())

    def test_EnterBeforeTheSequenceEndsWith129(self):
        # Enter reaching the dialog before its timer starts the sequence ends it as OK: nothing was unpacked or
        # started, so the run ends with 129 and leaves nothing behind.
        exe = self.many_members(200)
        watcher = self.wine.start(self.wine.tool("zn_dialog"), "enter", "120000")
        self.procs.append(watcher)
        time.sleep(0.5)
        proc = self.start(exe, debug=True)
        out, _ = watcher.communicate(timeout=180)
        self.assertIn(b"posted progress=0", out)
        self.assertEqual(self.wine.exit_code(proc), 129)
        self.assertFalse(self.installer_ran())
        self.assertEqual(self.new_entries(), set(), "the working folder is removed")
        self.assertFalse([t for t in self.debug_texts() if t.startswith("Setup Downloader:")],
                         "the sequence never started")

    def test_EnterAndSpaceDuringTheExtraction(self):
        # Enter changes nothing: the sequence, already running, ends the dialog itself and goes on to the
        # installer. Space presses the Cancel button, which has the focus: the run is cancelled.
        for key, cancelled in (("Return", False), ("space", True)):
            with self.subTest(key=key):
                if os.path.exists(self.record):
                    os.remove(self.record)
                exe = self.many_members(3000)
                proc = self.start(exe, debug=True)
                window = self.wine.wait_for_window(r"Unpacking\.\.\.")
                self.assertIsNotNone(window, "the dialog did not show")
                self.wine.xdotool("windowfocus", "--sync", window)
                self.wine.xdotool("key", key)
                exit_code = self.wine.exit_code(proc)
                texts = self.debug_texts()
                if cancelled:
                    self.assertEqual(exit_code, CANCELLED)
                    self.assertFalse(self.installer_ran(), "the installer must not start")
                    self.assertIn("Setup Downloader: Failed ExtractFilesToFolder for ZNDATA.ARJ", texts)
                    self.assertEqual(self.new_entries(), set(), "the working folder is removed")
                else:
                    self.assertIn("Setup Downloader: Calling CallTheInstaller()", texts, "the run went on")
                    self.assertEqual(exit_code, self.expected_completed_exit())

    def test_RightToLeftProductMirrorsTheDialog(self):
        """A product registered under App Paths whose setupcfg.dat has layout flag 0x8000 mirrors the dialog;
        0x7FFF, or a file that fails its checksum, leaves it left to right."""
        product = os.path.join(self.scratch, "product")
        os.mkdir(product)
        key = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\coreapp.exe"
        code, _ = self.wine.run("reg", "add", key, "/v", "Path", "/d", Wine.windows_path(product) + "\\", REG_32, "/f")
        self.assertEqual(code, 0)
        self.addCleanup(self.wine.run, "reg", "delete", key, REG_32, "/f")
        exe = self.many_members(1500)
        for flags, damaged, mirrored in ((0x8000, False, True), (0x7FFF, False, False), (0x8000, True, False)):
            with self.subTest(flags=hex(flags), damaged=damaged):
                body = bytearray(fixed_bytes(2628, seed=flags)) + flags.to_bytes(4, "little") + fixed_bytes(26, seed=7)
                header = b"SCFG" + (zlib.crc32(bytes(body)) & 0xFFFFFFFF).to_bytes(4, "little")
                if damaged:
                    body[40] ^= 0x10
                with open(os.path.join(product, "setupcfg.dat"), "wb") as f:
                    f.write(header + bytes(body))
                proc = self.start(exe)
                code, info = self.dialog("info")
                self.assertEqual(code, 0, "the dialog did not show")
                self.dialog("cancel", 1000)  # what is asserted was seen: the rest of the run is not waited for
                self.wine.exit_code(proc)
                state = dict(line.split("=", 1) for line in info.splitlines()
                             if "=" in line and not line.startswith("control"))
                self.assertEqual(bool(int(state["exstyle"], 16) & 0x400000), mirrored, state["exstyle"])
                dialog_left, _, dialog_right, _ = (int(v) for v in state["screen"].split(","))
                cancel = re.search(r"control id=2 .* screen=(-?\d+),", info)
                icon = re.search(r"control id=1002 .* screen=(-?\d+),", info)
                middle = (dialog_left + dialog_right) / 2
                # Mirrored, the Cancel button moves to the left half and the icon to the right half.
                self.assertEqual(int(cancel.group(1)) < middle, mirrored, info)
                self.assertEqual(int(icon.group(1)) > middle, mirrored, info)
                if os.path.exists(self.record):  # a run that ended before the cancel came
                    os.remove(self.record)

    # ---- the sequence --------------------------------------------------------------------------------------
    def nested_payload(self, with_torvdat=True):
        files = {
            "setp.exe": self.setp_double(),
            "KM.ARJ": self.nested({"km.txt": b"km\n"}, "KM.ARJ"),
            "SETP.ARJ": self.nested({"setp.cfg": b"setp\n"}, "SETP.ARJ"),
            # Its first member's name is taken by the payload's own file: that one stays, the rest still comes.
            "BASE.ARJ": self.nested({"main.txt": b"base's main\n", "base.txt": b"base\n"}, "BASE.ARJ"),
            "main.txt": b"main\n",
        }
        if with_torvdat:
            files["TorvDat.ARJ"] = self.nested({"torv1.dat": b"t1" * 1000, "torv2.dat": b"t2"}, "TorvDat.ARJ")
        return files

    def test_NestedArchivesInOrderAndPlace(self):
        exe = self.stamped(self.nested_payload(), mode="standard")
        proc = self.start(exe, debug=True)
        exit_code = self.wine.exit_code(proc)
        expected = [
            "Setup Downloader: ExtractFilesToFolder",
            "Setup Downloader: Calling MoveFileAndAddDelTmpExeEntryToRunOnce(): FALSE == m_bSilentMode",
            "Setup Downloader: ExtractFilesToFolder() SUCCESS for KM.ARJ",
            "Setup Downloader: SUCCESS ExtractFilesToFolder for TorvDat.ARJ",
            "Setup Downloader: SUCCESS ExtractFilesToFolder for SETP.ARJ",
            "Setup Downloader: SUCCESS ExtractFilesToFolder for BASE.ARJ",
            "Setup Downloader: Calling MoveFileAndAddDelTmpExeEntryToRunOnce if m_bSilentMode = FALSE",
            "Setup Downloader: Calling PerformRenameOperation()",
            "Setup Downloader: Calling InstallRedisPakg() with : ",
        ]
        texts = self.debug_texts()
        # The sequence's own texts, in order; the hand-off steps may add texts of their own in between.
        ours = [t for t in texts if t in SEQUENCE_TEXTS or FOLDER_TEXT.match(t)]
        self.assertEqual(ours[:len(expected)], expected)
        self.assertRegex(ours[len(expected)], FOLDER_TEXT)
        # The runtime packages are not in this payload, so their step may report its failure; the launch follows.
        tail = [t for t in ours[len(expected) + 1:] if t != "Setup Downloader: InstallRedisPakg() FAILED"]
        self.assertEqual(tail, ["Setup Downloader: Calling CallTheInstaller()"])
        self.assertEqual(exit_code, self.expected_completed_exit())

        # TorvDat.ARJ went into its own sub-folder, which keeps the working folder after the final clean-up.
        (left,) = self.new_entries()
        self.assertRegex(left, WORK_FOLDER)
        work = os.path.join(self.wine.temp_folder, left)
        self.assertEqual(sorted(os.listdir(work)), ["TorvDat"])
        self.assertEqual(sorted(os.listdir(os.path.join(work, "TorvDat"))), ["torv1.dat", "torv2.dat"])
        with open(os.path.join(work, "TorvDat", "torv1.dat"), "rb") as f:
            self.assertEqual(f.read(), b"t1" * 1000)
        # The installer saw the other archives' members beside it.
        with open(self.record, encoding="utf-8") as f:
            beside = {line[5:] for line in f.read().splitlines() if line.startswith("file=")}
        self.assertTrue({"km.txt", "setp.cfg", "base.txt", "main.txt", "TorvDat"} <= beside, beside)
        self.assertNotIn("NEWFILE.TMP", beside)

    def test_KmWithoutTorvDatSkipsKmAndSetp(self):
        exe = self.stamped(self.nested_payload(with_torvdat=False), mode="silent")
        proc = self.start(exe, debug=True)
        exit_code = self.wine.exit_code(proc)
        texts = [t for t in self.debug_texts() if t in SEQUENCE_TEXTS]
        self.assertEqual(texts[:2], ["Setup Downloader: ExtractFilesToFolder",
                                     "Setup Downloader: SUCCESS ExtractFilesToFolder for BASE.ARJ"])
        self.assertFalse(any("KM.ARJ" in t or "SETP.ARJ" in t or "TorvDat" in t for t in texts), texts)
        self.assertEqual(exit_code, self.expected_completed_exit())
        self.assertEqual(self.new_entries(), set(), "no TorvDat folder was made")
        with open(self.record, encoding="utf-8") as f:
            beside = {line[5:] for line in f.read().splitlines() if line.startswith("file=")}
        self.assertIn("base.txt", beside)
        self.assertFalse({"km.txt", "setp.cfg"} & beside, beside)

    def test_DamagedPayloadStartsNothingAndEndsWith130(self):
        # One member's stored data is changed after packing: its CRC fails, the members after it are not read.
        files = dict(many_files(5), **{"setp.exe": self.setp_double()})
        folder = tempfile.mkdtemp(dir=self.scratch)
        for name, content in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        archive = os.path.join(folder, "stored.arj")
        subprocess.run(["arj", "a", "-m0", "-i", "-y", archive, *sorted(files)], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(archive, "rb") as f:
            data = f.read()
        at = data.index(files["f00002.bin"][:64])  # stored: the member's bytes lie in the archive as they are
        # A changed byte in a member's data fails its CRC; in a member's header it ends the header walk early,
        # which hides the members after it: neither payload is complete.
        header_at = data.index(b"f00003.bin")
        cases = [("standard", at + 10, True), ("silent", at + 10, False), ("2", at + 10, True),
                 ("silent", header_at, False)]
        for mode, damage_at, box in cases:
            with self.subTest(mode=mode, damage_at=damage_at):
                bad = os.path.join(folder, "bad.arj")
                with open(bad, "wb") as f:
                    f.write(data)
                with open(bad, "r+b") as f:
                    f.seek(damage_at)
                    byte = f.read(1)
                    f.seek(-1, 1)
                    f.write(bytes([byte[0] ^ 0xFF]))
                exe = os.path.join(folder, "setup-%s-%d.exe" % (mode, damage_at))
                # A damaged archive is stamped only when asked to skip the stamp's own test of it.
                code, out = self.wine.run(self.wine.tool("znstamp"), "--mode", mode, "--no-verify",
                                          Wine.windows_path(self.wine.build_bootstrapper()), Wine.windows_path(bad),
                                          Wine.windows_path(exe))
                self.assertEqual(code, 0, out)
                proc = self.start(exe, debug=True)
                if box:
                    self.assertEqual(self.wine.dismiss_message_box("Installer"), EXTRACTION_ERROR)
                self.assertEqual(self.wine.exit_code(proc), 130)
                self.assertFalse(self.installer_ran(), "nothing may start from a partial payload")
                self.assertEqual(self.new_entries(), set(), "the working folder is removed")
                texts = self.debug_texts()
                self.assertIn("Setup Downloader: Failed ExtractFilesToFolder for ZNDATA.ARJ", texts)
                self.assertFalse(any("BASE.ARJ" in t for t in texts), texts)

    def damaged_nested(self, name):
        """A nested archive of stored members whose second member's data is changed: its CRC fails."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        files = many_files(3)
        for member, content in files.items():
            with open(os.path.join(folder, member), "wb") as f:
                f.write(content)
        archive = os.path.join(folder, name)
        subprocess.run(["arj", "a", "-m0", "-i", "-y", archive, *sorted(files)], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(archive, "rb") as f:
            data = bytearray(f.read())
        data[data.index(files["f00001.bin"][:64]) + 10] ^= 0xFF
        return bytes(data)

    def test_DamagedNestedArchiveStartsNothingAndEndsWith130(self):
        # BASE.ARJ is there but cannot be fully unpacked: the installer must not start beside a partial set.
        exe_files = {"setp.exe": self.setp_double(), "BASE.ARJ": self.damaged_nested("BASE.ARJ")}
        for mode, box in (("standard", True), ("silent", False)):
            with self.subTest(mode=mode):
                exe = self.stamped(exe_files, mode=mode, verify=False)  # the stamp refuses such a payload
                proc = self.start(exe, debug=True)
                if box:
                    self.assertEqual(self.wine.dismiss_message_box("Installer"), EXTRACTION_ERROR)
                self.assertEqual(self.wine.exit_code(proc), 130)
                self.assertFalse(self.installer_ran(), "nothing may start beside a partial set")
                self.assertEqual(self.new_entries() - {"ZNDELTMP.EXE"}, set(), "the working folder is removed")
                texts = self.debug_texts()
                self.assertIn("Setup Downloader: Failed ExtractFilesToFolder for BASE.ARJ", texts)
                self.assertNotIn("Setup Downloader: SUCCESS ExtractFilesToFolder for BASE.ARJ", texts)
                self.assertNotIn("Setup Downloader: Calling PerformRenameOperation()", texts)

    def test_RenameEntriesThatClimbOutTouchNothingOutside(self):
        # ".." leads from the working folder into the temp folder: files there are neither moved nor deleted,
        # and nothing is moved out there; the run goes on to the installer.
        victims = {"zn-victim-a.txt": b"a", "zn-victim-b.txt": b"b", "zn-victim-c.txt": b"c"}
        for name, content in victims.items():
            with open(os.path.join(self.wine.temp_folder, name), "wb") as f:
                f.write(content)
            self.addCleanup(lambda p=os.path.join(self.wine.temp_folder, name): os.path.exists(p) and os.remove(p))
        planted = os.path.join(self.wine.temp_folder, "zn-moved-out.txt")
        self.addCleanup(lambda: os.path.exists(planted) and os.remove(planted))
        entries = (b"..\\zn-victim-a.txt=taken.txt\r\nreadme.txt=..\\zn-moved-out.txt\r\n"
                   b"\\..\\zn-victim-b.txt=taken2.txt\r\nkept.txt=kept2.txt\r\n")
        deletions = b"1=..\\zn-victim-c.txt\r\n2=sub\\..\\..\\zn-victim-b.txt\r\n3=gone.txt\r\n"
        mvlist = b"".join(b"[RENAME_%s]\r\n%s[DELETE_%s]\r\n%s" % (bits, entries, bits, deletions)
                          for bits in (b"64", b"32"))
        exe = self.stamped({"setp.exe": self.setp_double(), "mvlist.ini": mvlist, "readme.txt": b"r",
                            "kept.txt": b"k", "gone.txt": b"g"}, mode="silent")
        proc = self.start(exe, debug=True)
        self.assertEqual(self.wine.exit_code(proc), self.expected_completed_exit())
        for name, content in victims.items():
            with open(os.path.join(self.wine.temp_folder, name), "rb") as f:
                self.assertEqual(f.read(), content, name)
        self.assertFalse(os.path.exists(planted), "nothing is moved out of the working folder")
        with open(self.record, encoding="utf-8") as f:
            beside = {line[5:] for line in f.read().splitlines() if line.startswith("file=")}
        self.assertIn("kept2.txt", beside, "entries inside the folder still apply")
        self.assertNotIn("gone.txt", beside)
        self.assertIn("readme.txt", beside)
        texts = self.debug_texts()
        for name in ("..\\zn-victim-a.txt", "..\\zn-moved-out.txt", "\\..\\zn-victim-b.txt", "..\\zn-victim-c.txt",
                     "sub\\..\\..\\zn-victim-b.txt"):
            at = texts.index(name) if name in texts else -1
            self.assertGreater(at, 0, name)
            self.assertEqual(texts[at - 1], "Setup Downloader: Name outside the working folder, entry skipped :")

    def test_PayloadMemberNamedLikeTheParameterFileIsSkipped(self):
        # With a command line the bootstrapper writes CMDLN.DAT before unpacking; a payload member of that name
        # is skipped with a debug text, the bootstrapper's file stays and the run goes on.
        kept = os.path.join(self.scratch, "cmdln.kept")
        exe = self.stamped({"setp.exe": self.setp_double(), "CMDLN.DAT": b"the payload's own", "after.txt": b"a"},
                           mode="silent")
        proc = self.start(exe, debug=True, args=("/PARAM=x",), env_extra={"ZN_SETP_KEEP": Wine.windows_path(kept)})
        self.assertEqual(self.wine.exit_code(proc), self.expected_completed_exit())
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), b"/PARAM=x")
        with open(self.record, encoding="utf-8") as f:
            record = f.read().splitlines()
        self.assertIn("file=after.txt", record, "the members after it are unpacked")
        self.assertTrue(record[0].startswith("cmdline=") and record[0].endswith(" X"), record[0])
        texts = self.debug_texts()
        at = texts.index("Setup Downloader: Member named like a file of the bootstrapper, skipped :")
        self.assertEqual(texts[at + 1], "CMDLN.DAT")

    def test_UnusableMemberNamesStartNothingAndEndWith130(self):
        # A member the reader refuses by its name (a device name) and one whose path in the working folder would
        # not fit a path buffer: neither is written under another name, so the payload is not whole.
        long_name = "n" * 240
        for what, name in (("device name", "CON"), ("path that does not fit", long_name)):
            with self.subTest(what):
                exe = self.stamped({"setp.exe": self.setp_double(), name: b"x\n", "after.txt": b"y\n"},
                                   mode="silent", verify=what != "device name")
                proc = self.start(exe, debug=True)
                self.assertEqual(self.wine.exit_code(proc), 130)
                self.assertFalse(self.installer_ran(), "nothing may start from a partial payload")
                self.assertEqual(self.new_entries(), set(), "the working folder is removed")
                self.assertIn("Setup Downloader: Failed ExtractFilesToFolder for ZNDATA.ARJ", self.debug_texts())


if __name__ == "__main__":
    unittest.main()
