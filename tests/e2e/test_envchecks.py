"""End-to-end: the environment checks of a stamped bootstrapper under Wine: the Windows version refusals,
the DLL planting guard, and the right-to-left flags of their boxes."""
import contextlib
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import REG_32, W64, ScratchDir, Wine, make_arj  # noqa: E402

OS_REFUSED = "This setup is not applicable for Windows 7, Windows Server 2008 or previous versions."
# As GetDlgItemTextA gives it: U+2019 is 0x92 in code page 1252; the probe's output loses its CRs.
UPDATE_REFUSED = ("Installation can\x92t be proceed, required Windows Updates.\n"
                  "Retry after updating the system or contact to Norvane Technical Support.")
GUARD_TEXT = "Kindly remove %s from location\n%s.\nIt is unsecure to continue with installation until it is done."
INSTALLER_NOT_STARTED = 129
REFUSED = 1150  # the system's "requires a newer version of Windows"
PLANTED_DLL = 132
WORK_FOLDER = re.compile(r"^ZN\d{4}\.ins$")
MB_ICONERROR, MB_ICONWARNING, MB_RIGHT, MB_RTLREADING = 0x10, 0x30, 0x80000, 0x100000
RELAY_KEY = r"HKCU\Software\Wine\Debug"


def setupcfg(layout_flags):
    """A valid setupcfg.dat: a free first word, the CRC-32 of everything after the header, the record."""
    record = bytearray(2642)
    struct.pack_into("<I", record, 2628, layout_flags)
    return struct.pack("<II", 0x5A4E4346, zlib.crc32(bytes(record))) + bytes(record)


class EnvChecksE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()

    def setUp(self):
        # Every case starts from Windows 10, whatever a case ended before it (killed mid-run) left behind.
        self.assertEqual(self.wine.run("winecfg", "/v", "win10")[0], 0)

    # ---- helpers ---------------------------------------------------------------------------------------------
    def stamped(self, folder):
        with open(self.wine.tool("zn_setp_double"), "rb") as f:
            installer = f.read()
        archive = make_arj(folder, {"readme.txt": b"environment checks\n" * 50, "setp.exe": installer})
        exe = os.path.join(folder, "setup.exe")
        code, out = self.wine.stamp(archive, exe)
        self.assertEqual(code, 0, out)
        return exe

    @contextlib.contextmanager
    def message_box_calls(self):
        """Wine's relay trace of MessageBoxA/W for programs started with the yielded environment; the lines
        are in the list yielded second once the block ends."""
        self.wine.run("reg", "add", RELAY_KEY, "/v", "RelayInclude", "/d", "user32.MessageBoxA;user32.MessageBoxW",
                      "/f")
        calls = []
        with ScratchDir() as scratch:
            trace = os.path.join(scratch, "relay.txt")
            try:
                yield dict(self.wine.env, WINEDEBUG="-all,+relay"), trace, calls
            finally:
                self.wine.run("reg", "delete", RELAY_KEY, "/v", "RelayInclude", "/f")
                if os.path.exists(trace):
                    with open(trace, encoding="latin-1") as f:
                        calls.extend(line for line in f if re.search(r":Call user32\.MessageBox[AW]\(", line))

    def start(self, exe, env=None, trace=None):
        if trace is None:
            return self.wine.start_bootstrapper(exe)
        with open(trace, "ab") as err:
            return subprocess.Popen([W64, self.wine.tool("zn_run"), self.wine.windows_path(exe)], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)

    def run_through(self, exe_windows_path, scratch):
        """Runs the bootstrapper to its end, past every check and through the unpacking: the installer double
        ran and its exit code came back, or, where the installer launch cannot start it, the run ended with
        129 (unpacked, installer not started) rather than at a box."""
        record = os.path.join(scratch, "setp-record.txt")
        env = dict(self.wine.env, ZN_SETP_EXIT="7", ZN_SETP_RECORD=self.wine.windows_path(record))
        proc = self.wine.start(self.wine.tool("zn_run"), exe_windows_path, env=env)
        try:
            code = self.wine.exit_code(proc)
        finally:
            self.wine.end(proc)
        if os.path.exists(record):
            self.assertEqual(code, 7)
        else:
            self.assertEqual(code, INSTALLER_NOT_STARTED)

    def refused(self, exe, caption="Installer", env=None, trace=None):
        """Runs exe to a message box, dismisses it; returns (box text, exit code)."""
        proc = self.start(exe, env, trace)
        try:
            text = self.wine.dismiss_message_box(caption)
            return text, self.wine.exit_code(proc)
        finally:
            self.wine.end(proc)

    def assert_empty_work_folder_left(self, before):
        left = self.wine.temp_entries() - before
        self.assertEqual(len(left), 1, left)
        name = left.pop()
        self.assertRegex(name, WORK_FOLDER)
        path = os.path.join(self.wine.temp_folder, name)
        self.assertEqual(os.listdir(path), [], "refused before the payload was copied")
        os.rmdir(path)

    @contextlib.contextmanager
    def held(self, path):
        """Another process holds path open without delete sharing."""
        proc = self.wine.start(self.wine.tool("zn_hold"), self.wine.windows_path(path))
        try:
            self.assertEqual(proc.stdout.readline().strip(), b"held")
            yield
        finally:
            self.wine.end(proc)

    def plant(self, folder, name):
        # A copy of the prefix's own library: Wine loads it as its builtin, so a run that loads it still works.
        shutil.copy(os.path.join(self.wine.prefix, "drive_c", "windows", "system32", name), os.path.join(folder, name))

    # ---- the Windows version -----------------------------------------------------------------------------------
    def test_Windows7IsRefused(self):
        with ScratchDir() as folder, self.wine.windows_version("win7"):
            exe = self.stamped(folder)
            before = self.wine.temp_entries()
            text, code = self.refused(exe)
            self.assertEqual(text, OS_REFUSED)
            self.assertEqual(code, REFUSED)
            self.assert_empty_work_folder_left(before)

    def test_Windows81WithoutTheUpdateIsRefused(self):
        # Wine's WMI lists no KB2919355.
        with ScratchDir() as folder, self.wine.windows_version("win81"):
            exe = self.stamped(folder)
            before = self.wine.temp_entries()
            trace = os.path.join(folder, "debug.txt")
            text, code = self.refused(exe, env=dict(self.wine.env, WINEDEBUG="-all,+debugstr"), trace=trace)
            self.assertEqual(text, UPDATE_REFUSED)
            self.assertEqual(code, REFUSED)
            self.assert_empty_work_folder_left(before)
            with open(trace, encoding="latin-1") as f:
                texts = re.findall(r'OutputDebugStringA "(.*)"$', f.read(), re.M)
        self.assertEqual(texts, [
            "IsKBApplied() Start",
            "Current OS : 0",
            "KB count : 1",
            "Final query to check for KB : ",
            'SELECT * FROM Win32_QuickFixEngineering where HotFixID = \\"KB2919355\\"',
            "IsHotFixIDApplied() :: if(0 == uReturn)",
            "IsHotFixIDApplied() :: if(iCount != iChkHotFixCount)",
        ])

    def test_Windows8AndLaterRunThrough(self):
        # Windows 8 (6.2) is the first version let through, without any update query.
        for version in ("win8", "win10"):
            with self.subTest(version), ScratchDir() as folder, self.wine.windows_version(version):
                exe = self.stamped(folder)
                before = self.wine.temp_entries()
                self.run_through(self.wine.windows_path(exe), folder)
                self.assertEqual(self.wine.temp_entries(), before, "unpacked, handed off and cleaned up")

    def test_RunClearsTheInstallersRedirections(self):
        ifeo = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Image File Execution Options\setp.exe"
        layers = r"Software\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers"
        self.wine.run("reg", "add", ifeo, "/v", "Debugger", "/d", r"C:\windows\system32\notepad.exe", REG_32, "/f")
        self.wine.run("reg", "add", ifeo, "/v", "GlobalFlag", "/t", "REG_DWORD", "/d", "512", REG_32, "/f")
        for root in ("HKCU", "HKLM"):
            for name in (r"C:\Temp\SETP.EXE", "setp.exe", r"C:\Temp\mysetp.exe"):
                self.wine.run("reg", "add", root + "\\" + layers, "/v", name, "/d", "~ WIN7RTM", REG_32, "/f")
        try:
            with ScratchDir() as folder:
                self.run_through(self.wine.windows_path(self.stamped(folder)), folder)
            self.assertNotEqual(self.wine.run("reg", "query", ifeo, REG_32)[0], 0, "the debugger entry is gone")
            for root in ("HKCU", "HKLM"):
                code, out = self.wine.run("reg", "query", root + "\\" + layers, REG_32)
                self.assertEqual(code, 0)
                self.assertIn("mysetp.exe", out)
                self.assertNotIn("SETP.EXE", out)
                self.assertNotRegex(out, r"(?m)^\s+setp\.exe\s")
        finally:
            self.wine.run("reg", "delete", ifeo, REG_32, "/f")
            for root in ("HKCU", "HKLM"):
                for name in (r"C:\Temp\SETP.EXE", "setp.exe", r"C:\Temp\mysetp.exe"):
                    self.wine.run("reg", "delete", root + "\\" + layers, "/v", name, REG_32, "/f")

    # ---- the DLL planting guard --------------------------------------------------------------------------------
    def test_PlantedDllIsRenamedAndTheRunGoesOn(self):
        with ScratchDir() as folder:
            exe = self.stamped(folder)
            self.plant(folder, "uxtheme.dll")
            self.plant(folder, "version.dll")  # not a guarded name
            before = self.wine.temp_entries()
            self.run_through(self.wine.windows_path(exe), folder)
            names = set(os.listdir(folder))
            self.assertNotIn("uxtheme.dll", names)
            renamed = [n for n in names if re.fullmatch(r"[1-9]\d*_uxtheme\.dll", n)]
            self.assertEqual(len(renamed), 1, names)
            self.assertIn("version.dll", names)
            self.assertEqual(self.wine.temp_entries(), before, "the run went on to its end")

    def test_PlantedDllThatCannotBeRenamedStopsTheRun(self):
        # In scan order: ole32.dll, then uxtheme.dll (held open), then dwmapi.dll.
        with ScratchDir() as folder:
            exe = self.stamped(folder)
            for name in ("ole32.dll", "uxtheme.dll", "dwmapi.dll"):
                self.plant(folder, name)
            before = self.wine.temp_entries()
            with self.held(os.path.join(folder, "uxtheme.dll")):
                text, code = self.refused(exe, "Security Warning")
            shown = self.wine.windows_path(os.path.join(folder, "uxtheme.dll"))
            self.assertEqual(text, GUARD_TEXT % ("uxtheme.dll", shown))
            self.assertEqual(code, PLANTED_DLL)
            self.assertEqual(self.wine.temp_entries(), before, "nothing was unpacked")
            dlls = sorted(n for n in os.listdir(folder) if n.endswith(".dll"))
            self.assertEqual(len(dlls), 3, dlls)
            self.assertRegex(dlls[0], r"^[1-9]\d*_ole32\.dll$")  # renamed before the stop
            self.assertEqual(dlls[1:], ["dwmapi.dll", "uxtheme.dll"])  # the names after it were not examined

    def test_SystemFolderIsNotScanned(self):
        with ScratchDir() as folder:
            exe = self.stamped(folder)
            for system, windows_name in self.wine.system_folders():
                with self.subTest(folder=windows_name):
                    copy = os.path.join(system, "zn_envchecks_%d.exe" % os.getpid())
                    shutil.copy(exe, copy)
                    try:
                        before = set(os.listdir(system))
                        self.assertIn("uxtheme.dll", before)
                        self.run_through(windows_name + os.path.basename(copy), folder)
                        self.assertEqual(set(os.listdir(system)), before, "no library of the system folder was renamed")
                    finally:
                        os.remove(copy)

    # ---- right-to-left installations ---------------------------------------------------------------------------
    def test_RightToLeftBoxes(self):
        with ScratchDir() as folder, self.message_box_calls() as (env, trace, calls):
            exe = self.stamped(folder)
            with open(os.path.join(folder, "setupcfg.dat"), "wb") as f:
                f.write(setupcfg(0x8000))
            before = self.wine.temp_entries()
            with self.wine.windows_version("win7"):
                text, code = self.refused(exe, env=env, trace=trace)
            self.assertEqual((text, code), (OS_REFUSED, REFUSED))
            self.assert_empty_work_folder_left(before)

            self.plant(folder, "uxtheme.dll")
            with self.held(os.path.join(folder, "uxtheme.dll")):
                text, code = self.refused(exe, "Security Warning", env=env, trace=trace)
            self.assertTrue(text.startswith("Kindly remove uxtheme.dll"), text)
        flags = [int(re.search(r",([0-9a-f]{8})\) ret=", line).group(1), 16) for line in calls]
        self.assertEqual(flags, [MB_ICONERROR | MB_RTLREADING | MB_RIGHT, MB_ICONWARNING | MB_RTLREADING | MB_RIGHT],
                         calls)


if __name__ == "__main__":
    unittest.main()
