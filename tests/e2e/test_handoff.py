"""End-to-end: the hand-off steps of stamped bootstrappers under Wine, with doubles for the installer, the VC
runtime packages and the logging library that record what they received."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import REG_32, ScratchDir, Wine, make_arj  # noqa: E402

RUNTIMES = "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\"
APP_PATHS = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\coreapp.exe"
TRACECFG = b"[AV_LOG_CONFIG_SECTION]\r\nlogenable=1\r\nproductname=Core\r\nlogtracelevel=3\r\n"


def read(path):
    with open(path, "rb") as f:
        return f.read()


class HandoffE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()

    def setUp(self):
        self.folder = self._scratch()
        self.record = os.path.join(self.folder, "record.txt")
        self.relay = os.path.join(self.folder, "relay.txt")
        self.set_runtimes(31931, 31931)
        self.reg("delete", APP_PATHS, REG_32, "/f")

    def tearDown(self):
        self.reg("delete", APP_PATHS, REG_32, "/f")
        self.set_runtimes(None, None)

    def _scratch(self):
        scratch = ScratchDir()
        path = scratch.__enter__()
        self.addCleanup(scratch.__exit__, None, None, None)
        return path

    # ---- set-up helpers ----------------------------------------------------------------------------------
    def reg(self, *args):
        return self.wine.run("reg", *args)[0]

    def set_runtimes(self, x64, x86):
        for name, build in (("X64", x64), ("X86", x86)):
            if build is None:
                self.reg("delete", RUNTIMES + name, "/f")
            else:
                self.reg("add", RUNTIMES + name, "/v", "Bld", "/t", "REG_DWORD", "/d", str(build), "/f")

    def bootstrapper(self, files, name="znunpack.exe", where=None):
        """A bootstrapper stamped with a payload of {name: bytes}, under the given file name."""
        work = os.path.join(self.folder, "payload")
        os.makedirs(work, exist_ok=True)
        archive = make_arj(work, files)
        where = where or os.path.join(self.folder, "out")
        os.makedirs(where, exist_ok=True)
        exe = os.path.join(where, name)
        code, out = self.wine.stamp(archive, exe, "silent")
        self.assertEqual(code, 0, out)
        return exe

    def installer_payload(self, **extra):
        files = {"setp.exe": read(self.wine.tool("zn_setp_double"))}
        files.update(extra)
        return files

    def run_bootstrapper(self, exe, run_args=()):
        """Runs exe to its end; returns its exit code. Its debug texts are kept in self.debug_texts. run_args go
        to zn_run before the program (a temp folder of its own)."""
        env = dict(self.wine.env, ZN_SETP_RECORD=Wine.windows_path(self.record),
                   ZN_REDIST_RECORD=Wine.windows_path(self.record), ZN_LOGRELAY_RECORD=Wine.windows_path(self.relay),
                   ZN_REDIST_ARGV="1", WINEDEBUG="-all,+debugstr")
        debug = os.path.join(self.folder, "debug.txt")
        proc = self.wine.start(self.wine.tool("zn_run"), *run_args, Wine.windows_path(exe), env=env,
                               stderr_path=debug)
        try:
            code = self.wine.exit_code(proc)
        finally:
            self.wine.end(proc)
        self.debug_texts = read(debug).decode("latin-1")
        return code

    def lines(self, path):
        return read(path).decode("utf-8").splitlines() if os.path.exists(path) else []

    def relay_calls(self):
        return [line.split("\t") for line in self.lines(self.relay)]

    def product_folder(self, files):
        product = os.path.join(self.folder, "product")
        os.makedirs(product, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(product, name), "wb") as f:
                f.write(data)
        self.reg("add", APP_PATHS, "/v", "Path", "/d", Wine.windows_path(product) + "\\", REG_32, "/f")
        return Wine.windows_path(product) + "\\"

    def relay_double(self):
        return read(os.path.join(self.wine.build, "zn_logrelay_double.dll"))

    # ---- the rename list and the runtime packages --------------------------------------------------------
    def test_RenameListGivesTheInstallerItsName(self):
        setp = read(self.wine.tool("zn_setp_double"))
        mvlist = (b"[RENAME_64]\r\nsetp64.exe=setp.exe\r\n[RENAME_32]\r\nsetp32.exe=setp.exe\r\n"
                  b"[DELETE_64]\r\n1=setp32.exe\r\n[DELETE_32]\r\n1=setp64.exe\r\n")
        exe = self.bootstrapper({"setp64.exe": setp, "setp32.exe": b"not a program", "mvlist.ini": mvlist})
        self.assertEqual(self.run_bootstrapper(exe), 0)
        record = self.lines(self.record)
        exes = [line for line in record if line.startswith("exe=")]
        self.assertEqual(len(exes), 1, record)
        self.assertTrue(exes[0].endswith("\\setp.exe"), exes[0])
        neighbours = {line[5:] for line in record if line.startswith("file=")}
        self.assertIn("setp.exe", neighbours)
        self.assertFalse({"setp64.exe", "setp32.exe"} & neighbours, neighbours)

    def test_MissingRuntimesInstallBothPackagesBeforeTheInstaller(self):
        self.set_runtimes(None, None)
        redist = read(self.wine.tool("zn_vc_redist_double"))
        exe = self.bootstrapper(self.installer_payload(**{"vc_redist.exe": redist, "vc_redist_x32.exe": redist}))
        self.assertEqual(self.run_bootstrapper(exe), 0)
        record = self.lines(self.record)
        order = [line.split("\t")[0] for line in record if line.startswith("redist-") or line.startswith("cmdline=")]
        self.assertEqual(order[:4], ["redist-start=vc_redist.exe", "redist-end=vc_redist.exe",
                                     "redist-start=vc_redist_x32.exe", "redist-end=vc_redist_x32.exe"], record)
        self.assertTrue(order[4].startswith("cmdline="), record)
        starts = [line.split("\t") for line in record if line.startswith("redist-start=")]
        for (_, command, hidden), package in zip(starts, ["vc_redist.exe", "vc_redist_x32.exe"]):
            self.assertRegex(command, r"^C:\\.*\\ZN\d{4}\.ins\\\\%s /quiet /norestart$" % package.replace(".", r"\."))
            self.assertEqual(hidden, "1")

    def test_TempFolderWithABlankKeepsEveryArgumentWhole(self):
        # Windows gives a user whose profile name holds a blank a short TEMP. The children get the working folder
        # in a form no folder name can split: a blank, or whole option words, never become arguments of their own.
        self.set_runtimes(None, None)
        redist = read(self.wine.tool("zn_vc_redist_double"))
        exe = self.bootstrapper(self.installer_payload(**{"vc_redist.exe": redist, "vc_redist_x32.exe": redist}))
        user_temp = "C:\\users\\%s\\Temp\\" % os.path.basename(os.path.dirname(self.wine.temp_folder))
        for name in ("John Smith", "x -passive -log REBOOT=Force y"):
            with self.subTest(temp=name):
                temp = os.path.join(self.wine.temp_folder, name)
                os.makedirs(temp)
                self.addCleanup(shutil.rmtree, temp, True)
                if os.path.exists(self.record):
                    os.remove(self.record)
                self.assertEqual(self.run_bootstrapper(exe, ("--short-temp", user_temp + name)), 0)
                record = self.lines(self.record)
                args = [line[4:] for line in record if line.startswith("arg=")]
                self.assertEqual(len(args), 3, record)
                self.assertRegex(args[0], r"^C:\\users\\[^\\ ]+\\Temp\\[^\\ ]+\\ZN\d{4}\.ins\\setp\.exe$")
                self.assertTrue(args[1].lower().endswith("\\znunpack.exe"), args)
                self.assertEqual(args[2], "/SILENT")
                packages = [line.split("\t")[1:] for line in record if line.startswith("argv=")]
                self.assertEqual(len(packages), 2, record)
                for argv, package in zip(packages, ["vc_redist.exe", "vc_redist_x32.exe"]):
                    self.assertEqual(argv[1:], ["/quiet", "/norestart"], record)
                    self.assertTrue(argv[0].startswith(args[0][:-len("setp.exe")]), (argv, args))
                    self.assertTrue(argv[0].endswith("\\" + package), argv)
                self.assertEqual(os.listdir(temp), [], "the working folder is gone")

    # ---- the logging library -----------------------------------------------------------------------------
    def test_ProductLoggingReceivesSubscribeConfigAndRecords(self):
        product = self.product_folder({"tracecfg.ini": TRACECFG, "logrelay.dll": self.relay_double()})
        exe = self.bootstrapper(self.installer_payload())
        self.assertEqual(self.run_bootstrapper(exe), 0)
        calls = self.relay_calls()
        self.assertEqual(calls[0], ["Subscribe", "1", "1"], calls)
        self.assertEqual(calls[1], ["SetConfig", "Core", product + "LOGS\\znunpack.log", "1", "3", "1", "10", "10",
                                    "0", "2006-01-02T15:04:05.999", ""], calls)
        records = calls[2:]
        self.assertEqual([r[-1] for r in records], ["Entry", "Entry", "EXIT"], calls)
        for _, level, fmt, module, source, _, line, _ in records:
            self.assertEqual((level, fmt, module), ("2", "%s", "znunpack.exe"))
            self.assertEqual(source, "ZNUnPackDlg.cpp")  # the dialog's file, whose routines these are
            self.assertGreater(int(line), 0)
        self.assertEqual([r[5] for r in records], ["CZNUnPackDlg::InstallRedisPakg", "CZNUnPackDlg::CheckIfInstalled",
                                                   "CZNUnPackDlg::InstallRedisPakg"])

    def test_AnotherFileNameForwardsWithoutSubscribing(self):
        self.product_folder({"tracecfg.ini": TRACECFG, "logrelay.dll": self.relay_double()})
        self.set_runtimes(31931, None)  # only the 32-bit runtime missing, and its package absent
        exe = self.bootstrapper(self.installer_payload(), name="Setup_Core.exe")
        self.assertEqual(self.run_bootstrapper(exe), 0)
        calls = self.relay_calls()
        self.assertEqual({c[0] for c in calls}, {"WriteLog"}, calls)
        self.assertEqual([(c[1], c[-1]) for c in calls], [("2", "Entry"), ("2", "Entry"), ("0", "PsExecCommand failed 2")])
        self.assertEqual({c[4] for c in calls}, {"ZNUnPackDlg.cpp"}, calls)

    def certificate(self, name):
        """A self-made code-signing certificate: (key, certificate) files."""
        signing = os.path.join(self.folder, "signing")
        os.makedirs(signing, exist_ok=True)
        key, crt = os.path.join(signing, name + ".key"), os.path.join(signing, name + ".crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                        "-days", "30", "-subj", "/CN=%s" % name, "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return key, crt

    def signed(self, path, certificate):
        out = os.path.join(self.folder, "signing", "signed.bin")
        key, crt = certificate
        subprocess.run(["osslsigncode", "sign", "-certs", crt, "-key", key, "-h", "sha256", "-in", path,
                        "-out", out], check=True, stdout=subprocess.DEVNULL)
        data = read(out)
        os.remove(out)
        return data

    def test_LibraryBesideTheBootstrapperLoadsOnlyWithTheBootstrappersSigner(self):
        # The product is installed (its folder holds the configuration and the log folder) without a library
        # of its own, so the one beside the bootstrapper is the one looked at.
        product = self.product_folder({"tracecfg.ini": TRACECFG})
        ours, theirs = self.certificate("Norvane Code Signing"), self.certificate("Someone Else")
        relay = os.path.join(self.wine.build, "zn_logrelay_double_imports.dll")
        altered = bytearray(self.signed(relay, ours))
        stub = altered.find(b"This program cannot be run in DOS mode")
        self.assertGreater(stub, 0)
        altered[stub] ^= 0x20  # inside the signed digest, harmless to the loader
        lookalike = read(os.path.join(self.wine.build, "zn_winmm_lookalike.dll"))
        # Wine puts its own winmm in place of a file of that name wherever it finds one; Windows loads the file
        # found. The bootstrapper is told to load such a file as Windows does.
        overrides = "HKCU\\Software\\Wine\\AppDefaults\\znunpack.exe\\DllOverrides"
        self.assertEqual(self.reg("add", overrides, "/v", "winmm", "/d", "native,builtin", "/f"), 0)
        self.addCleanup(self.reg, "delete", "HKCU\\Software\\Wine\\AppDefaults\\znunpack.exe", "/f")

        beside = os.path.join(self.folder, "beside")
        stamped = read(self.bootstrapper(self.installer_payload(), where=os.path.join(self.folder, "stamped")))
        unsigned_exe = os.path.join(self.folder, "stamped", "znunpack.exe")
        signed_exe = self.signed(unsigned_exe, ours)
        cases = (
            # label, bootstrapper, library, loaded
            ("unsigned bootstrapper", stamped, self.signed(relay, ours), False),
            ("unsigned library", signed_exe, read(relay), False),
            ("library signed by another certificate", signed_exe, self.signed(relay, theirs), False),
            ("library altered after signing", signed_exe, bytes(altered), False),
            ("library signed like the bootstrapper", signed_exe, self.signed(relay, ours), True),
        )
        for label, bootstrapper, library, loaded in cases:
            shutil.rmtree(beside, ignore_errors=True)
            os.makedirs(beside)
            exe = os.path.join(beside, "znunpack.exe")
            for name, data in (("znunpack.exe", bootstrapper), ("logrelay.dll", library), ("winmm.dll", lookalike)):
                with open(os.path.join(beside, name), "wb") as f:
                    f.write(data)
            if os.path.exists(self.relay):
                os.remove(self.relay)
            self.assertEqual(self.run_bootstrapper(exe), 0, label)
            calls = self.relay_calls()
            # The unsigned look-alike beside the library never comes in with it: imports come from System32.
            self.assertNotIn(["Lookalike", "loaded"], calls, label)
            refused = 'OutputDebugStringA "InitializeLoggerInterfaces : LoadLibraryEx failed."' in self.debug_texts
            if loaded:
                self.assertEqual([c[0] for c in calls], ["Subscribe", "SetConfig", "WriteLog", "WriteLog", "WriteLog"],
                                 label)
                self.assertEqual(calls[1][2], product + "LOGS\\znunpack.log", label)
                self.assertFalse(refused, label)
            else:
                self.assertEqual(calls, [], label)
                self.assertTrue(refused, label)
        shutil.rmtree(beside)

    def test_NoProductFolderWritesNoLogFile(self):
        # Configuration and a library the bootstrapper's signer signed lie beside it, but no product is
        # installed: the library is never handed a path (c:\Logs could be anybody's), nor even loaded.
        beside = os.path.join(self.folder, "beside")
        os.makedirs(beside)
        ours = self.certificate("Norvane Code Signing")
        exe = os.path.join(beside, "znunpack.exe")
        unsigned_exe = self.bootstrapper(self.installer_payload(), where=os.path.join(self.folder, "stamped"))
        for name, data in (("znunpack.exe", self.signed(unsigned_exe, ours)), ("tracecfg.ini", TRACECFG),
                           ("logrelay.dll", self.signed(os.path.join(self.wine.build, "zn_logrelay_double.dll"),
                                                        ours))):
            with open(os.path.join(beside, name), "wb") as f:
                f.write(data)
        self.assertEqual(self.run_bootstrapper(exe), 0)
        self.assertEqual(self.relay_calls(), [])
        for text in ("GetLogFilePath : no product folder, no log file is written",
                     "SetLogConfig : no log file path, logging stays off."):
            self.assertIn('OutputDebugStringA "%s"' % text, self.debug_texts)
        self.assertNotIn("InitializeLoggerInterfaces : Entry.", self.debug_texts)
        shutil.rmtree(beside)

if __name__ == "__main__":
    unittest.main()
