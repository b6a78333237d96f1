#!/usr/bin/env python3
"""Whether the Windows system's crypto accepts the signatures of the local replay site's
certificate, as the Windows stand-in host checks that certificate when it is given with
--ca-file.

Usage: site_certificate_signatures.py COUNT CHECKER...

Makes a certificate and key with the site's own code, signs that certificate COUNT times anew with
that key (one openssl process for all of them), and runs the command CHECKER (the Windows program
certificate-signature-check, under Wine) on every copy. A signature that the system refuses only
now and then, as Wine's crypt32 refuses about one ECDSA signature in 130, is met within a thousand
copies all but surely. Exits with 1 if any copy was refused."""

import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "website"))
from replaysite.certificate import ensure_certificate  # noqa: E402

# The least a self-signed certificate of openssl's own CA command needs.
CA_CONFIG = """[ca]
default_ca = site
[site]
database = index.txt
new_certs_dir = signed
serial = serial
default_md = sha256
default_days = 825
policy = any_name
copy_extensions = copy
unique_subject = no
[any_name]
commonName = supplied
"""


def run(command, folder):
    result = subprocess.run(command, cwd=folder, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command[:3])} ... failed in {folder} ({result.returncode}):\n"
                 f"{result.stdout}{result.stderr}")


def main():
    count = int(sys.argv[1])
    checker = sys.argv[2:]
    with tempfile.TemporaryDirectory(prefix="site-certificate-signatures-") as work:
        folder = Path(work)
        certificate, key = ensure_certificate(folder / "site")
        (folder / "signed").mkdir()
        (folder / "index.txt").write_text("")
        (folder / "serial").write_text("1000\n")
        (folder / "ca.conf").write_text(CA_CONFIG)
        run(["openssl", "x509", "-x509toreq", "-in", str(certificate), "-signkey", str(key),
             "-copy_extensions", "copy", "-out", "request.pem"], folder)
        run(["openssl", "ca", "-batch", "-config", "ca.conf", "-selfsign", "-keyfile", str(key),
             "-notext", "-infiles", *(["request.pem"] * count)], folder)
        # Names relative to the folder of copies: Windows limits a command line to 32767
        # characters.
        copies = sorted(path.name for path in (folder / "signed").glob("*.pem"))
        if len(copies) != count:
            sys.exit(f"openssl made {len(copies)} copies of the certificate, not {count}")
        result = subprocess.run([*checker, *copies], cwd=folder / "signed", capture_output=True,
                                text=True, check=False)
        refusals = [line for line in result.stdout.splitlines() if "REFUSED" in line]
        summary = result.stdout.splitlines()[-1:] or ["(no output)"]
        print(f"The site's certificate, signed {count} times: {summary[0]}")
        for line in refusals:
            print(line)
        if result.returncode != 0:
            print(result.stderr, end="")
            sys.exit(1)


if __name__ == "__main__":
    main()
