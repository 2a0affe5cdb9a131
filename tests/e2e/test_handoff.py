"""End-to-end: the hand-off steps of stamped bootstrappers under Wine, with doubles for the installer, the VC
runtime packages and the logging library that record what they received."""
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import W64, ScratchDir, Wine, make_arj  # noqa: E402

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
        self.reg("delete", APP_PATHS, "/f")

    def tearDown(self):
        self.reg("delete", APP_PATHS, "/f")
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

    def run_bootstrapper(self, exe):
        """Runs exe to its end; returns its exit code. Its debug texts are kept in self.debug_texts."""
        env = dict(self.wine.env, ZN_SETP_RECORD=Wine.windows_path(self.record),
                   ZN_REDIST_RECORD=Wine.windows_path(self.record), ZN_LOGRELAY_RECORD=Wine.windows_path(self.relay),
                   WINEDEBUG="-all,+debugstr")
        debug = os.path.join(self.folder, "debug.txt")
        with open(debug, "wb") as err:
            proc = subprocess.Popen([W64, self.wine.tool("zn_run"), Wine.windows_path(exe)], env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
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
        self.reg("add", APP_PATHS, "/v", "Path", "/d", Wine.windows_path(product) + "\\", "/f")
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

    def test_LibraryBesideTheBootstrapperLoadsOnlyWhenSigned(self):
        signing = os.path.join(self.folder, "signing")
        os.makedirs(signing)
        key, crt = os.path.join(signing, "test.key"), os.path.join(signing, "test.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                        "-days", "30", "-subj", "/CN=Test Code Signing", "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        unsigned = os.path.join(self.wine.build, "zn_logrelay_double.dll")
        signed = os.path.join(signing, "signed.dll")
        subprocess.run(["osslsigncode", "sign", "-certs", crt, "-key", key, "-h", "sha256", "-in", unsigned,
                        "-out", signed], check=True, stdout=subprocess.DEVNULL)
        altered = bytearray(read(signed))
        stub = altered.find(b"This program cannot be run in DOS mode")
        self.assertGreater(stub, 0)
        altered[stub] ^= 0x20  # inside the signed digest, harmless to the loader

        beside = os.path.join(self.folder, "beside")
        exe = self.bootstrapper(self.installer_payload(), where=beside)
        with open(os.path.join(beside, "tracecfg.ini"), "wb") as f:
            f.write(TRACECFG)
        for label, library, loaded in (("unsigned", read(unsigned), False), ("signed", read(signed), True),
                                       ("altered after signing", bytes(altered), False)):
            with open(os.path.join(beside, "logrelay.dll"), "wb") as f:
                f.write(library)
            if os.path.exists(self.relay):
                os.remove(self.relay)
            self.assertEqual(self.run_bootstrapper(exe), 0, label)
            calls = [c[0] for c in self.relay_calls()]
            refused = 'OutputDebugStringA "InitializeLoggerInterfaces : LoadLibraryEx failed."' in self.debug_texts
            if loaded:
                self.assertEqual(calls, ["Subscribe", "SetConfig", "WriteLog", "WriteLog", "WriteLog"], label)
                self.assertFalse(refused, label)
            else:
                self.assertEqual(calls, [], label)
                self.assertTrue(refused, label)
        shutil.rmtree(beside)


if __name__ == "__main__":
    unittest.main()
