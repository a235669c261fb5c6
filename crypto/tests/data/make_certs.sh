#!/bin/sh
# Makes the certificate test files in this folder with Debian's openssl:
#   ./make_certs.sh            (run from anywhere; writes beside this script)
# Keys are fresh each run, so the committed files change when it is rerun;
# the tests read names, dates, serials and extensions, which stay the same.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
policy = any
unique_subject = no
copy_extensions = none
[any]
countryName = optional
stateOrProvinceName = optional
localityName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
emailAddress = optional
serialNumber = optional
domainComponent = optional
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused

[all]
keyUsage = critical, digitalSignature, keyEncipherment, keyCertSign, cRLSign
extendedKeyUsage = serverAuth, clientAuth, codeSigning, emailProtection, timeStamping, OCSPSigning, 1.2.3.4
basicConstraints = critical, CA:TRUE, pathlen:300
certificatePolicies = ia5org, @policy1, 1.2.3.5
crlDistributionPoints = crl_full, crl_relative
subjectAltName = DNS:www.example.com, email:ca@example.com, IP:127.0.0.1, URI:http://example.com/
subjectKeyIdentifier = hash
[policy1]
policyIdentifier = 1.3.6.1.4.1.99999.1
CPS.1 = "http://example.com/cps"
userNotice.1 = @notice
[notice]
explicitText = "Explicit text"
organization = "Example Org"
noticeNumbers = 1, 2
[crl_full]
fullname = URI:http://example.com/ca.crl
reasons = keyCompromise, CACompromise
[crl_relative]
relativename = crl_rdn
[crl_rdn]
CN = CRL1

[leaf]
keyUsage = digitalSignature, decipherOnly
extendedKeyUsage = serverAuth
basicConstraints = CA:FALSE
1.2.3.4.5 = critical, DER:0500

[broken_key_usage]
2.5.29.15 = critical, DER:040100
CNF

# Signs a request for the subject $2 with key $1 into $3 (DER); the rest are
# extra openssl ca options.
sign() {
  key=$1 subject=$2 out=$3
  shift 3
  : > index.txt
  echo 01 > serial
  openssl req -new -key "$key" -subj "$subject" -config ca.cnf -out req.csr
  openssl ca -batch -notext -selfsign -keyfile "$key" -config ca.cnf -in req.csr \
    -out out.pem "$@" 2>/dev/null
  openssl x509 -in out.pem -outform DER -out "$here/$out"
}

openssl genrsa -out k1024.pem 1024 2>/dev/null
openssl genrsa -out k2048.pem 2048 2>/dev/null

sign k1024.pem "/CN=Version One MD5" v1_md5.der -md md5 \
  -startdate 060101120000Z -enddate 491231235959Z
sign k1024.pem "/C=GB/O=Example/CN=Version One SHA1" v1_sha1.der -md sha1 \
  -startdate 500101000000Z -enddate 060101120000Z
sign k2048.pem "/C=GB/ST=Some State/L=Town/O=Example Ltd/OU=Unit/CN=Example CA/emailAddress=ca@example.com/serialNumber=1234/DC=example" \
  v3_all.der -md sha1 -utf8 -extensions all -startdate 20060101120000Z -enddate 20510101000000Z
sign k2048.pem "/CN=Leaf SHA256" v3_sha256.der -md sha256 -extensions leaf \
  -startdate 20100615083000Z -enddate 20300615083000Z
sign k1024.pem "/CN=Broken Key Usage" v3_bad_key_usage.der -md sha1 -extensions broken_key_usage \
  -startdate 20100101000000Z -enddate 20200101000000Z

openssl rsa -in k1024.pem -traditional -outform DER -out "$here/k1024.der" 2>/dev/null
