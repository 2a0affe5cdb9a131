"""End-to-end: stamped bootstrappers run under Wine; exit codes, message boxes and what stays in temp."""
import contextlib
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MountRefused, ScratchDir, SmallVolume, Wine, fixed_bytes, make_arj  # noqa: E402

CORRUPT = ("The Installation files seems to be corrupt.\nPlease contact your vendor.\n"
           "Installation cannot proceed further")
NO_SPACE = "Insufficient disk space for extraction.\nInstallation cannot proceed further.\nAborting Installation"
NO_FOLDER = ("Cannot create folder for extracting installation files.\nInstallation cannot proceed further.\n"
             "Aborting Installation")
NO_NAME = "Could not get the Temp folder name.Installation cannot proceed further.\n\nAborting Installation"
COPY_FAILED = ("Internal error occured while extracting files for installation.\nInstallation cannot proceed further.\n"
               "Aborting Installation")
NO_TEMP = "Could not get the Temp folder location.Installation cannot proceed further.\n\nAborting Installation"
NOT_STARTED = 129  # the installer could not be started
WORK_FOLDER = re.compile(r"^ZN\d{4}\.ins$")


def sample_files():
    return {
        "setp.exe": fixed_bytes(70000),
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
        # The payload unpacks; its setp.exe is no program, so the installer cannot start: 129.
        with ScratchDir() as folder:
            _, exe = self.stamped(folder)
            before = self.wine.temp_entries()
            self.assertEqual(self.wine.exit_code(self.wine.start_bootstrapper(exe)), NOT_STARTED)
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

    @contextlib.contextmanager
    def small_volume(self, size):
        """A tmpfs of that size as drive T:; the test is skipped where mounting is not allowed."""
        volume = SmallVolume(self.wine, size)
        try:
            mount = volume.__enter__()
        except MountRefused as refused:
            self.skipTest(str(refused))
        try:
            yield mount
        finally:
            volume.__exit__(None, None, None)

    def run_expecting_box(self, exe, text, exit_code, temp_folder=None):
        proc = self.wine.start_bootstrapper(exe, temp_folder=temp_folder)
        try:
            self.assertEqual(self.wine.dismiss_message_box("Installer"), text)
            self.assertEqual(self.wine.exit_code(proc), exit_code)
        finally:
            self.wine.end(proc)

    def test_SmallTempVolumeShowsSpaceBox(self):
        # 50 MiB, and 4 KiB short of 200 MiB: both refused before anything is created.
        for size in ("50m", "204796k"):
            with self.subTest(size=size), ScratchDir() as folder, self.small_volume(size) as mount:
                _, exe = self.stamped(folder)
                self.run_expecting_box(exe, NO_SPACE, 130, temp_folder="T:\\")
                self.assertEqual(os.listdir(mount), [], "nothing is created on a volume that is too small")

    def test_ExactlyEnoughTempSpacePasses(self):
        # 200 MiB available exactly is enough; the run then works on that volume and cleans up after itself.
        with ScratchDir() as folder, self.small_volume("200m") as mount:
            _, exe = self.stamped(folder)
            self.assertEqual(self.wine.exit_code(self.wine.start_bootstrapper(exe, temp_folder="T:\\")),
                             NOT_STARTED)
            self.assertEqual(os.listdir(mount), [])

    def test_MissingTempFolderShowsFolderBox(self):
        with ScratchDir() as folder, self.small_volume("200m") as mount:
            _, exe = self.stamped(folder)
            self.run_expecting_box(exe, NO_FOLDER, NOT_STARTED, temp_folder="T:\\missing\\")
            self.assertEqual(os.listdir(mount), [])

    def test_TempPathTooLongShowsTempBox(self):
        # A temp path of MAX_PATH characters or more cannot hold a working folder's path: refused with 127
        # before anything is created.
        with ScratchDir() as folder:
            _, exe = self.stamped(folder)
            before = self.wine.temp_entries()
            self.run_expecting_box(exe, NO_TEMP, 127, temp_folder="C:\\" + "t" * 270 + "\\")
            self.assertEqual(self.wine.temp_entries(), before)

    def test_NoFreeFolderNameShowsNameBox(self):
        # Every one of the 10,000 names is taken: the bounded search gives up with 128.
        with ScratchDir() as folder, self.small_volume("300m") as mount:
            for i in range(10000):
                os.mkdir(os.path.join(mount, "ZN%04d.ins" % i))
            _, exe = self.stamped(folder)
            self.run_expecting_box(exe, NO_NAME, 128, temp_folder="T:\\")
            self.assertEqual(len(os.listdir(mount)), 10000, "no folder of someone else's is touched")
            self.assertTrue(all(not os.listdir(os.path.join(mount, name)) for name in os.listdir(mount)))

    def test_FullTempVolumeFailsTheCopy(self):
        # The free-space check passes, then the payload (201 MiB) does not fit: a short write is a failed copy.
        with ScratchDir() as folder, self.small_volume("200m") as mount:
            big = os.path.join(folder, "big.dat")
            with open(big, "wb") as f:
                f.truncate(201 << 20)
            archive = os.path.join(folder, "big.arj")
            subprocess.run(["arj", "a", "-m0", "-e", "-y", archive, big], check=True, stdout=subprocess.DEVNULL)
            exe = os.path.join(folder, "setup.exe")
            code, out = self.wine.stamp(archive, exe, verify=False)  # no setp.exe: the run never gets that far
            self.assertEqual(code, 0, out)
            os.remove(big)
            self.run_expecting_box(exe, COPY_FAILED, 130, temp_folder="T:\\")
            # The working folder and the partly written payload stay behind, as for any failed copy.
            (left,) = os.listdir(mount)
            self.assertRegex(left, WORK_FOLDER)
            staged = os.path.join(mount, left, "zndata.arj")
            self.assertLess(os.path.getsize(staged), os.path.getsize(archive))

    def test_UnstampedExecutableStopsWithTheExtractionError(self):
        # The plain build still holds zeros where the stub header goes: an empty copy, which is no archive,
        # so the run stops with the extraction error (standard mode: the box shows) and leaves nothing.
        before = self.wine.temp_entries()
        self.run_expecting_box(self.wine.build_bootstrapper(), COPY_FAILED, 130)
        self.assertEqual(self.wine.temp_entries(), before)

    @staticmethod
    def sign(folder, exe):
        """Signs exe with a code-signing certificate made here; returns (signed file, certificate)."""
        key, crt = os.path.join(folder, "test.key"), os.path.join(folder, "test.crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                        "-days", "30", "-subj", "/CN=Test Code Signing", "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        signed = os.path.join(folder, "setup-signed.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", crt, "-key", key, "-h", "sha256", "-in", exe,
                        "-out", signed], check=True, stdout=subprocess.DEVNULL)
        return signed, crt

    def test_SignedBootstrapperVerifiesAndStagesIdentically(self):
        with ScratchDir() as folder:
            archive, exe = self.stamped(folder, mode="silent")
            signed, crt = self.sign(folder, exe)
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
            self.assertEqual(self.wine.exit_code(self.wine.start_bootstrapper(signed)), NOT_STARTED)
            self.assertEqual(self.wine.temp_entries(), before)

    def test_StampRefusesBadInputs(self):
        with ScratchDir() as folder:
            archive, exe = self.stamped(folder)
            not_pe = os.path.join(folder, "notpe.exe")
            with open(not_pe, "wb") as f:
                f.write(b"MZ" + b"\0" * 200)
            signed, _ = self.sign(folder, self.wine.build_bootstrapper())
            cases = [
                (not_pe, archive, "not a usable PE image"),
                (signed, archive, "is already signed"),
                (exe, archive, "already carries data after its last section"),
                (self.wine.build_bootstrapper(), not_pe, "is not an ARJ archive"),
            ]
            for image, payload, message in cases:
                out_path = os.path.join(folder, "out.exe")
                code, _, err = self.wine.run_capture(self.wine.tool("znstamp"), Wine.windows_path(image),
                                                     Wine.windows_path(payload), Wine.windows_path(out_path))
                self.assertNotEqual(code, 0, message)
                self.assertFalse(os.path.exists(out_path))
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
