"""End-to-end: the hand-off to the installer. Stamped bootstrappers carrying the setp.exe and ZNDELTMP.EXE
doubles run under Wine; the setp.exe double records what it received, and a copy of CMDLN.DAT."""
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ScratchDir, Wine, make_arj  # noqa: E402

NOT_STARTED = 129
WORK_FOLDER = re.compile(r"^ZN\d{4}\.ins$")


def read_record(path):
    """The double's record of its one start: {"cmdline": ..., "cwd": ..., "exe": ..., "files": [...]}."""
    record = {"files": []}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            key, _, value = line.partition("=")
            if key == "file":
                record["files"].append(value)
            else:
                record[key] = value
    return record


class HandOffLaunchE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()
        with open(cls.wine.tool("zn_setp_double"), "rb") as f:
            cls.setp = f.read()
        with open(cls.wine.tool("zn_zndeltmp_double"), "rb") as f:
            cls.helper = f.read()

    def setUp(self):
        self.placed_helper = os.path.join(self.wine.temp_folder, "ZNDELTMP.EXE")
        self.remove_placed_helper()

    def tearDown(self):
        self.remove_placed_helper()

    def remove_placed_helper(self):
        if os.path.lexists(self.placed_helper):
            os.remove(self.placed_helper)

    def stamped(self, folder, mode, with_setp=True, exe_folder=None):
        files = {"ZNDELTMP.EXE": self.helper, "readme.txt": b"hand-off\n" * 50}
        if with_setp:
            files["setp.exe"] = self.setp
        archive = make_arj(folder, files)
        exe_folder = exe_folder or os.path.join(folder, "Setup Kit")  # a blank: the short form matters
        os.makedirs(exe_folder, exist_ok=True)
        exe = os.path.join(exe_folder, "setup.exe")
        code, out = self.wine.stamp(archive, exe, mode, verify=with_setp)  # the stamp refuses a payload without it
        self.assertEqual(code, 0, out)
        return exe

    def run_bootstrapper(self, folder, exe, args=(), exit_code=0, env=None):
        """Runs exe to its end; returns (its exit code, the double's record or None, CMDLN.DAT's bytes or None)."""
        record, kept = os.path.join(folder, "record.txt"), os.path.join(folder, "cmdln.kept")
        for path in (record, kept):
            if os.path.exists(path):
                os.remove(path)
        before = self.wine.temp_entries() - {"ZNDELTMP.EXE"}
        env = {"ZN_SETP_RECORD": Wine.windows_path(record), "ZN_SETP_EXIT": str(exit_code),
               "ZN_SETP_KEEP": Wine.windows_path(kept), **(env or {})}
        proc = self.wine.start_bootstrapper(exe, args=args, env=env)
        try:
            code = self.wine.exit_code(proc)
        finally:
            self.wine.end(proc)
        self.assertEqual(self.wine.temp_entries() - {"ZNDELTMP.EXE"}, before, "the working folder is gone")
        cmdln = None
        if os.path.exists(kept):
            with open(kept, "rb") as f:
                cmdln = f.read()
        return code, (read_record(record) if os.path.exists(record) else None), cmdln

    def split_command_line(self, record):
        """(working folder, own path, rest) of the installer's command line, checked against its expected form."""
        match = re.match(r"^C:\\users\\[^\\]+\\Temp\\(ZN\d{4}\.ins)\\setp\.exe (\S+)(.*)$", record["cmdline"])
        self.assertIsNotNone(match, record["cmdline"])
        self.assertRegex(match.group(1), WORK_FOLDER)
        self.assertTrue(record["exe"].endswith("\\%s\\setp.exe" % match.group(1)), record)
        return match.group(2), match.group(3)

    def test_ParamAndZnpathTable(self):
        long_value = "C:\\" + "D" * 300  # longer than any path buffer: handed on whole
        cases = [
            # (tail arguments, what follows the own path on the installer's line)
            (["/znpath=C:\\Some", "Dir"], " /SILENT C:\\Some Dir"),
            (["/PARAM=abc", "def"], " ABC DEF"),
            (["/PARAM=x", "/ZNPATH=C:\\A"], " X /ZNPATH=C:\\A"),
            (["/ZNPATH=C:\\A", "/PARAM=x"], " X"),
            (["/ZNPATH=a", "/znpath=b"], " /SILENT a /znpath=b"),
            (["foo/PARAM=1"], " 1"),
            (["/PARAM="], " /SILENT"),
            (["setup", "/quiet"], " /SILENT"),
            ([], " /SILENT"),
            (["/ZNPATH=" + long_value], " /SILENT " + long_value),
            (["/PARAM=" + long_value.lower()], " " + long_value.upper()),
        ]
        with ScratchDir() as folder:
            exe = self.stamped(folder, "silent")
            for args, expected in cases:
                with self.subTest(args=args):
                    code, record, cmdln = self.run_bootstrapper(folder, exe, args)
                    self.assertEqual(code, 0)
                    self.assertIsNotNone(record, "the installer did not start")
                    _, rest = self.split_command_line(record)
                    self.assertEqual(rest, expected)
                    # The whole tail as typed, no terminator, no line end; no file for an empty tail.
                    self.assertEqual(cmdln, " ".join(args).encode("latin-1") if args else None)
                    self.assertEqual("CMDLN.DAT" in record["files"], bool(args))

    def test_StandardModeCommandLineAndHelperCopy(self):
        for mode, switch, helper_copied in (("standard", " /STANDARD", True), ("silent", " /SILENT", False),
                                            (2, " /STANDARD", False), (0x80, " /STANDARD", False)):
            with self.subTest(mode=mode), ScratchDir() as folder:
                self.remove_placed_helper()
                exe = self.stamped(folder, mode)
                code, record, _ = self.run_bootstrapper(folder, exe, exit_code=3010)
                self.assertEqual(code, 3010)
                own, rest = self.split_command_line(record)
                self.assertEqual(rest, switch)
                self.assertNotIn(" ", own, "the short form of the own path")
                self.assertTrue(own.upper().endswith(".EXE"), own)
                # The installer runs in the folder the bootstrapper was started from.
                self.assertEqual(record["cwd"], Wine.windows_path(os.path.dirname(exe)))
                self.assertEqual(os.path.exists(self.placed_helper), helper_copied)
                if helper_copied:
                    with open(self.placed_helper, "rb") as f:
                        self.assertTrue(f.read() == self.helper, "the placed helper differs")

    def test_ExitCodePassthrough(self):
        with ScratchDir() as folder:
            exe = self.stamped(folder, "silent")
            for exit_code in (0, 1603, 3010, 0x80000005):
                with self.subTest(exit_code=exit_code):
                    code, record, _ = self.run_bootstrapper(folder, exe, exit_code=exit_code)
                    self.assertIsNotNone(record)
                    self.assertEqual(code, exit_code)

    def test_PayloadWrittenByZnarjRunsTheInstaller(self):
        # A product folder packed by our own writer (znarj.exe, under Wine): its members land flat beside the
        # installer, byte for byte, and the installer's exit code comes back.
        with ScratchDir() as folder:
            product = os.path.join(folder, "product")
            files = {"kit/setp.exe": self.setp, "ZNDELTMP.EXE": self.helper, "lib/x64/core.dll": os.urandom(70000),
                     "doc/readme.txt": b"packed by znarj\r\n" * 4000, "empty.dat": b""}
            for rel, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(product, rel)), exist_ok=True)
                with open(os.path.join(product, rel), "wb") as f:
                    f.write(data)
            archive = os.path.join(folder, "payload.arj")
            code, out = self.wine.run(self.wine.tool("znarj"), "a", Wine.windows_path(archive),
                                      Wine.windows_path(product))
            self.assertEqual((code, out.splitlines()[0]), (0, "1"), out)
            exe_folder = os.path.join(folder, "kit")
            os.makedirs(exe_folder)
            exe = os.path.join(exe_folder, "setup.exe")
            code, out = self.wine.stamp(archive, exe, "silent")
            self.assertEqual(code, 0, out)
            code, record, _ = self.run_bootstrapper(folder, exe, exit_code=3010)
            self.assertEqual(code, 3010)
            self.assertIsNotNone(record, "the installer did not start")
            for name in ("core.dll", "readme.txt", "empty.dat", "ZNDELTMP.EXE"):
                self.assertIn(name, record["files"])

    def test_OverlongTail(self):
        # A tail of 32,000 characters reaches CMDLN.DAT and the installer whole; one that makes the installer's
        # command line longer than the process start takes is a failed start (129), never a cut line.
        with ScratchDir() as folder:
            exe = self.stamped(folder, "silent", exe_folder=folder)
            value = "v" * 31990 + "END"
            tail = "/PARAM=" + value
            code, record, cmdln = self.run_bootstrapper(folder, exe, env={"ZN_RUN_TAIL": tail})
            self.assertEqual(code, 0)
            self.assertIsNotNone(record, "the installer did not start")
            self.assertEqual(self.split_command_line(record)[1], " " + value.upper())
            self.assertTrue(cmdln == tail.encode(), "CMDLN.DAT is not the whole tail")

            tail = "/PARAM=" + "v" * (32740 - len(Wine.windows_path(exe)))
            env = dict(self.wine.env, WINEDEBUG="-all,+debugstr", ZN_RUN_TAIL=tail,
                       ZN_SETP_RECORD=Wine.windows_path(os.path.join(folder, "record-long.txt")))
            _, out, err = self.wine.run_capture(self.wine.tool("zn_run"), Wine.windows_path(exe), env=env)
            self.assertIn("exitcode=%d" % NOT_STARTED, out)
            self.assertIn('OutputDebugStringA "CallTheInstaller::Failed CreateProcess()"', err)
            self.assertFalse(os.path.exists(os.path.join(folder, "record-long.txt")))

    def test_TailOutsideTheAnsiCodePage(self):
        # The installer gets the values whole; CMDLN.DAT keeps the tail in the ANSI code page (1252 here), a
        # character it cannot hold written as "?" and never as a look-alike (U+2215 is no "/").
        with ScratchDir() as folder:
            exe = self.stamped(folder, "silent", exe_folder=folder)
            tail_file = os.path.join(folder, "tail.txt")
            for tail, expected, cmdln_expected in (
                    ("/ZNPATH=C:\\\u0416\u0443\u043a dir", " /SILENT C:\\\u0416\u0443\u043a dir", b"/ZNPATH=C:\\??? dir"),
                    ("/param=\u0436\u0443\u043a caf\u00e9 \u2215x", " \u0436\u0443\u043a CAF\u00e9 \u2215X",
                     b"/param=??? caf\xe9 ?x")):
                with self.subTest(tail=tail):
                    with open(tail_file, "w", encoding="utf-8") as f:
                        f.write(tail)
                    code, record, cmdln = self.run_bootstrapper(
                        folder, exe, env={"ZN_RUN_TAIL_FILE": Wine.windows_path(tail_file)})
                    self.assertEqual(code, 0)
                    self.assertIsNotNone(record, "the installer did not start")
                    self.assertEqual(self.split_command_line(record)[1], expected)
                    self.assertEqual(cmdln, cmdln_expected)

    def test_MissingSetpGives129(self):
        with ScratchDir() as folder:
            exe = self.stamped(folder, "silent", with_setp=False)
            code, record, _ = self.run_bootstrapper(folder, exe, exit_code=3010)
            self.assertIsNone(record)
            self.assertEqual(code, NOT_STARTED)

    def test_AccentedBootstrapperFolder(self):
        with ScratchDir() as folder:
            exe = self.stamped(folder, "silent", exe_folder=os.path.join(folder, "Caf\u00e9 Setup"))
            code, record, _ = self.run_bootstrapper(folder, exe, exit_code=1603)
            self.assertIsNotNone(record, "the installer did not start")
            self.assertEqual(code, 1603)
            self.assertEqual(record["cwd"], Wine.windows_path(os.path.dirname(exe)))

    def test_HelperCopyNeverWritesThroughALink(self):
        with ScratchDir() as folder:
            victim = os.path.join(folder, "victim.dll")
            with open(victim, "wb") as f:
                f.write(b"the victim's own bytes")
            os.symlink(victim, self.placed_helper)
            exe = self.stamped(folder, "standard")
            code, record, _ = self.run_bootstrapper(folder, exe)
            self.assertEqual(code, 0)
            with open(victim, "rb") as f:
                self.assertEqual(f.read(), b"the victim's own bytes")
            self.assertFalse(os.path.islink(self.placed_helper))
            with open(self.placed_helper, "rb") as f:
                self.assertTrue(f.read() == self.helper)


if __name__ == "__main__":
    unittest.main()
