"""End-to-end: stamped bootstrappers run under Wine; exit codes, message boxes and what stays in temp."""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ScratchDir, SmallVolume, Wine, make_arj  # noqa: E402

CORRUPT = ("The Installation files seems to be corrupt.\nPlease contact your vendor.\n"
           "Installation cannot proceed further")
NO_SPACE = "Insufficient disk space for extraction.\nInstallation cannot proceed further.\nAborting Installation"
WORK_FOLDER = re.compile(r"^ZN\d{4}\.ins$")


def sample_files():
    return {
        "setp.exe": os.urandom(70000),
        "readme.txt": b"line one\nline two\n" * 200,
        "empty.dat": b"",
    }


class StartupE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()

    def stamped(self, folder, files=None, mode=None):
        archive = make_arj(folder, files or sample_files())
        exe = os.path.join(folder, "setup.exe")
        code, out = self.wine.stamp(archive, exe, mode)
        self.assertEqual(code, 0, out)
        return archive, exe

    def test_GoodPayloadRunsAndLeavesNothing(self):
        with ScratchDir() as folder:
            _, exe = self.stamped(folder)
            before = self.wine.temp_entries()
            self.assertEqual(self.wine.exit_code(self.wine.start_bootstrapper(exe)), 0)
            self.assertEqual(self.wine.temp_entries(), before, "the working folder and its files are gone")

    def test_ShortFileShowsCorruptBox(self):
        with ScratchDir() as folder:
            _, exe = self.stamped(folder)
            with open(exe, "r+b") as f:
                f.truncate(os.path.getsize(exe) - 9)  # one byte short of the archive's end, padding gone
            before = self.wine.temp_entries()
            proc = self.wine.start_bootstrapper(exe)
            try:
                self.assertEqual(self.wine.dismiss_message_box("Installer"), CORRUPT)
                self.assertEqual(self.wine.exit_code(proc), 131)
            finally:
                self.wine.end(proc)
            left = self.wine.temp_entries() - before
            # The empty working folder stays; no byte of the payload was written.
            self.assertEqual(len(left), 1, left)
            folder_left = left.pop()
            self.assertRegex(folder_left, WORK_FOLDER)
            self.assertEqual(os.listdir(os.path.join(self.wine.temp_folder, folder_left)), [])
            os.rmdir(os.path.join(self.wine.temp_folder, folder_left))

    def test_SmallTempVolumeShowsSpaceBox(self):
        with ScratchDir() as folder, SmallVolume(self.wine, "50m") as mount:
            _, exe = self.stamped(folder)
            proc = self.wine.start_bootstrapper(exe, temp_drive="T:")
            try:
                self.assertEqual(self.wine.dismiss_message_box("Installer"), NO_SPACE)
                self.assertEqual(self.wine.exit_code(proc), 130)
            finally:
                self.wine.end(proc)
            self.assertEqual(os.listdir(mount), [], "nothing is created on a volume that is too small")

    def test_ExactlyEnoughTempSpacePasses(self):
        # 200 MiB available exactly is enough; the run then works on that volume and cleans up after itself.
        with ScratchDir() as folder, SmallVolume(self.wine, "200m") as mount:
            _, exe = self.stamped(folder)
            self.assertEqual(self.wine.exit_code(self.wine.start_bootstrapper(exe, temp_drive="T:")), 0)
            self.assertEqual(os.listdir(mount), [])

    def test_UnstampedExecutableSucceeds(self):
        # The plain build still holds zeros where the stub header goes: an empty copy, then success.
        before = self.wine.temp_entries()
        self.assertEqual(self.wine.exit_code(self.wine.start_bootstrapper(self.wine.build_bootstrapper())), 0)
        self.assertEqual(self.wine.temp_entries(), before)

    def test_SignedBootstrapperVerifiesAndStagesIdentically(self):
        with ScratchDir() as folder:
            archive, exe = self.stamped(folder, mode="silent")
            key, crt = os.path.join(folder, "test.key"), os.path.join(folder, "test.crt")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                            "-days", "30", "-subj", "/CN=Test Code Signing",
                            "-addext", "extendedKeyUsage=codeSigning"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            signed = os.path.join(folder, "setup-signed.exe")
            subprocess.run(["osslsigncode", "sign", "-certs", crt, "-key", key, "-h", "sha256", "-in", exe,
                            "-out", signed], check=True, stdout=subprocess.DEVNULL)
            verify = subprocess.run(["osslsigncode", "verify", "-in", signed, "-CAfile", crt],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(verify.returncode, 0, verify.stdout.decode(errors="replace"))
            self.assertIn("Signature verification: ok", verify.stdout.decode(errors="replace"))

            code, info = self.wine.run(self.wine.tool("znstamp"), "--info", Wine.windows_path(signed))
            self.assertEqual(code, 0, info)
            self.assertIn("install mode:   1 (silent)", info)

            stage = os.path.join(folder, "stage")
            os.mkdir(stage)
            code, out = self.wine.run(self.wine.tool("zn_stage"), Wine.windows_path(signed),
                                      Wine.windows_path(stage) + "\\")
            self.assertEqual(code, 0, out)
            with open(archive, "rb") as a, open(os.path.join(stage, "zndata.arj"), "rb") as b:
                self.assertTrue(a.read() == b.read(), "the staged payload differs from the archive")

            before = self.wine.temp_entries()
            self.assertEqual(self.wine.exit_code(self.wine.start_bootstrapper(signed)), 0)
            self.assertEqual(self.wine.temp_entries(), before)

    def test_StampRefusesBadInputs(self):
        with ScratchDir() as folder:
            archive, exe = self.stamped(folder)
            not_pe = os.path.join(folder, "notpe.exe")
            with open(not_pe, "wb") as f:
                f.write(b"MZ" + b"\0" * 200)
            cases = [
                (not_pe, archive, "not a usable PE image"),
                (exe, archive, "already carries data after its last section"),
                (self.wine.build_bootstrapper(), not_pe, "is not an ARJ archive"),
            ]
            for image, payload, message in cases:
                out_path = os.path.join(folder, "out.exe")
                code, _ = self.wine.run(self.wine.tool("znstamp"), Wine.windows_path(image),
                                        Wine.windows_path(payload), Wine.windows_path(out_path))
                self.assertNotEqual(code, 0, message)
                self.assertFalse(os.path.exists(out_path))
                err = subprocess.run(["/usr/lib/wine/wine64", self.wine.tool("znstamp"), Wine.windows_path(image),
                                      Wine.windows_path(payload), Wine.windows_path(out_path)],
                                     env=self.wine.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertIn(message, err.stderr.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()
