"""The site's self-signed TLS certificate, made once with the openssl command and then reused,
so that a client told to trust it keeps trusting it across restarts."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

CERTIFICATE_NAME = "localhost-cert.pem"
KEY_NAME = "localhost-key.pem"
SUBJECT_ALT_NAMES = "DNS:localhost,IP:127.0.0.1,IP:::1"
VALID_DAYS = 825
# A certificate that runs out within a day is made anew rather than failing a session midway.
RENEW_BEFORE_SECONDS = 24 * 60 * 60


def ensure_certificate(state_dir: Path) -> tuple:
    """Returns (certificate path, key path), creating both in state_dir when either is missing
    or the certificate is about to expire."""
    certificate = state_dir / CERTIFICATE_NAME
    key = state_dir / KEY_NAME
    if certificate.is_file() and key.is_file() and _still_valid(certificate):
        return certificate, key
    state_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
    _create(certificate, key)
    return certificate, key


def _openssl() -> str:
    program = shutil.which("openssl")
    if program is None:
        raise RuntimeError("the openssl command is not installed (Debian package openssl)")
    return program


def _still_valid(certificate: Path) -> bool:
    result = subprocess.run(
        [_openssl(), "x509", "-noout", "-checkend", str(RENEW_BEFORE_SECONDS), "-in", str(certificate)],
        capture_output=True, text=True, check=False)
    return result.returncode == 0


def _create(certificate: Path, key: Path) -> None:
    # Written beside the final files and renamed into place, so that an interrupted run never
    # leaves a key that does not match its certificate.
    with tempfile.TemporaryDirectory(dir=certificate.parent, prefix=".new-certificate-") as work:
        new_certificate = Path(work) / CERTIFICATE_NAME
        new_key = Path(work) / KEY_NAME
        # RSA, not ECDSA: Wine's crypt32 refuses an ECDSA signature whose r or s is shorter than
        # the curve's size (about one signature in 130), and the Windows stand-in host under Wine
        # checks this certificate with it; an RSA signature always has the key's full length.
        command = [
            _openssl(), "req", "-x509", "-nodes",
            "-newkey", "rsa:2048",
            "-days", str(VALID_DAYS),
            "-subj", "/CN=localhost",
            "-addext", f"subjectAltName={SUBJECT_ALT_NAMES}",
            "-addext", "extendedKeyUsage=serverAuth",
            "-keyout", str(new_key), "-out", str(new_certificate),
        ]
        result = subprocess.run(command, capture_output=True, text=True, check=False)
        if result.returncode != 0:
            raise RuntimeError(
                f"openssl could not create a certificate in {certificate.parent} "
                f"(exit status {result.returncode}): {result.stderr.strip()}")
        os.chmod(new_key, 0o600)
        os.replace(new_key, key)
        os.replace(new_certificate, certificate)
