"""Certificate fields with Python's cryptography package as the oracle.

Reads every single-certificate file (PEM or DER) of the x509 folder of
Debian's python3-cryptography-vectors and prints one line per certificate
that the package can read:

  path version serial not_before not_after key_usage ext_key_usage basic path

path is relative to the vectors folder; serial is the INTEGER's contents in
hexadecimal as encoded (two's complement, leading zero kept), the times are
"days.milliseconds" since 1970-01-01 UTC, key_usage and ext_key_usage are the
engine's bit words (- when absent), basic is 0 absent, 1 cA TRUE, 2 cA FALSE,
and path is the path length or -1. Run with Debian's /usr/bin/python3:

  /usr/bin/python3 crypto/tests/x509_oracle.py > crypto/tests/data/x509_vectors.txt
"""
import datetime
import os
import sys

import cryptography_vectors
from cryptography import x509
from cryptography.x509.oid import ExtendedKeyUsageOID

ROOT = os.path.dirname(cryptography_vectors.__file__)
FOLDERS = ["x509", "x509/custom", "x509/PKITS_data/certs"]
PURPOSES = {
    ExtendedKeyUsageOID.SERVER_AUTH: 1,
    ExtendedKeyUsageOID.CLIENT_AUTH: 2,
    ExtendedKeyUsageOID.CODE_SIGNING: 4,
    ExtendedKeyUsageOID.EMAIL_PROTECTION: 8,
    ExtendedKeyUsageOID.TIME_STAMPING: 16,
    ExtendedKeyUsageOID.OCSP_SIGNING: 32,
}
EPOCH = datetime.datetime(1970, 1, 1)


def when(t):
    d = t - EPOCH
    ms = d.seconds * 1000 + d.microseconds // 1000
    return "%d.%d" % (d.days, ms)


def serial_hex(n):
    length = (n.bit_length() + 8) // 8 if n >= 0 else ((-n - 1).bit_length() + 8) // 8
    return (n % (1 << (8 * length))).to_bytes(length, "big").hex()


def extension(cert, cls):
    try:
        return cert.extensions.get_extension_for_class(cls).value
    except x509.ExtensionNotFound:
        return None


def key_usage(cert):
    ku = extension(cert, x509.KeyUsage)
    if ku is None:
        return "-"
    bits = 0
    for i, name in enumerate(["digital_signature", "content_commitment", "key_encipherment",
                              "data_encipherment", "key_agreement", "key_cert_sign", "crl_sign"]):
        if getattr(ku, name):
            bits |= 1 << i
    if ku.key_agreement and ku.encipher_only:
        bits |= 128
    if ku.key_agreement and ku.decipher_only:
        bits |= 256
    return str(bits)


def ext_key_usage(cert):
    eku = extension(cert, x509.ExtendedKeyUsage)
    if eku is None:
        return "-"
    return str(sum(PURPOSES.get(oid, 0) for oid in set(eku)))


def main():
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            path = os.path.join(folder, name)
            full = os.path.join(ROOT, path)
            if not os.path.isfile(full):
                continue
            data = open(full, "rb").read()
            try:
                if name.endswith(".pem"):
                    if data.count(b"-----BEGIN CERTIFICATE-----") != 1:
                        continue
                    cert = x509.load_pem_x509_certificate(data)
                elif name.endswith((".der", ".crt")):
                    cert = x509.load_der_x509_certificate(data)
                else:
                    continue
                version = cert.version.value + 1
                fields = [path, str(version), serial_hex(cert.serial_number),
                          when(cert.not_valid_before), when(cert.not_valid_after),
                          key_usage(cert), ext_key_usage(cert)]
                bc = extension(cert, x509.BasicConstraints)
                if bc is None:
                    fields += ["0", "-1"]
                else:
                    path_length = bc.path_length if bc.ca and bc.path_length is not None else -1
                    fields += ["1" if bc.ca else "2", str(path_length)]
            except Exception:  # files the oracle cannot read have no line
                continue
            print(" ".join(fields))


if __name__ == "__main__":
    sys.exit(main())
