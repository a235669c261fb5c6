#!/bin/sh
# Makes the verification test chains in this folder with Debian's openssl:
#   ./make_chains.sh            (run from anywhere; writes beside this script)
# Keys are fresh each run, so rerunning changes the bytes but not what each
# file is for (README.md). All signatures are SHA-1 unless a name says MD5,
# all keys 1024-bit RSA, and validity 2020-01-01 to 2040-01-01 unless noted.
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
default_md = sha1
string_mask = ${ENV::MASK}
[any]
countryName = optional
organizationName = optional
commonName = optional
[req]
distinguished_name = dn
string_mask = ${ENV::MASK}
prompt = no
[dn]
CN = unused

[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[inter]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
[sub]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
[no_basic]
keyUsage = critical, keyCertSign, cRLSign
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:www.example.com, DNS:example.com
[leaf_plain]
basicConstraints = CA:FALSE
[leaf_sign_only]
keyUsage = critical, digitalSignature
[leaf_client]
extendedKeyUsage = clientAuth
[leaf_critical]
1.2.3.4.5 = critical, DER:0500
[leaf_ip_san]
subjectAltName = IP:127.0.0.1
CNF

# Names are PrintableStrings where they can be, UTF8Strings when MASK=utf8only.
MASK=default
export MASK
for k in root inter leaf other; do openssl genrsa -out $k.key 1024 2>/dev/null; done

# issue KEY SUBJECT OUT SERIAL ISSUER EXTENSIONS [openssl ca options]:
# ISSUER "self" signs with KEY; EXTENSIONS "-" makes a version 1 certificate.
issue() {
  key=$1 subject=$2 out=$3 serial=$4 issuer=$5 ext=$6
  shift 6
  : > index.txt
  echo "$serial" > serial
  openssl req -new -key "$key" -subj "$subject" -config ca.cnf -out req.csr
  set -- -startdate 20200101000000Z -enddate 20400101000000Z "$@"
  [ "$ext" = - ] || set -- -extensions "$ext" "$@"
  if [ "$issuer" = self ]; then
    set -- -selfsign -keyfile "$key" "$@"
  else
    set -- -cert "$issuer.pem" -keyfile "$issuer.key" "$@"
  fi
  openssl ca -batch -notext -config ca.cnf -in req.csr -out "$out.pem" "$@" 2>/dev/null
  openssl x509 -in "$out.pem" -outform DER -out "$here/$out.der"
}

cp root.key root_md5.key
cp inter.key inter_no_basic.key
cp inter.key inter_v1.key
cp other.key sub.key
issue root.key "/O=Larkspan Test/CN=Test Root" root 01 self root
issue inter.key "/O=Larkspan Test/CN=Test Intermediate" inter 02 root inter
issue leaf.key "/CN=www.example.com" leaf 1001 inter leaf
issue leaf.key "/CN=www.example.com" leaf_md5 1002 inter leaf -md md5
issue leaf.key "/CN=www.example.com" leaf_expired 1003 inter leaf \
  -startdate 20000101000000Z -enddate 20010101000000Z
issue leaf.key "/C=GB/CN=Host.Example.com" leaf_cn_printable 1004 inter leaf_plain
MASK=utf8only issue leaf.key "/CN=Host.Example.com" leaf_cn_utf8 1005 inter leaf_plain
issue leaf.key "/CN=*.example.com" leaf_cn_wildcard 1006 inter leaf_plain
issue leaf.key "/CN=www.example.com" leaf_sign_only 1007 inter leaf_sign_only
issue leaf.key "/CN=www.example.com" leaf_client 1008 inter leaf_client
issue leaf.key "/CN=www.example.com" leaf_critical 1009 inter leaf_critical
issue leaf.key "/CN=www.example.com" leaf_ip_san 100A inter leaf_ip_san
# The same intermediate name and key, without basicConstraints and as version 1.
issue inter_no_basic.key "/O=Larkspan Test/CN=Test Intermediate" inter_no_basic 03 root no_basic
issue inter_v1.key "/O=Larkspan Test/CN=Test Intermediate" inter_v1 04 root -
# root -> inter (path length 0) -> sub -> leaf_under_sub: the path is too long.
issue other.key "/O=Larkspan Test/CN=Test Sub CA" sub 05 inter sub
issue leaf.key "/CN=www.example.com" leaf_under_sub 100B sub leaf
# An MD5-signed root and a leaf it signs with SHA-1.
issue root_md5.key "/O=Larkspan Test/CN=Test MD5 Root" root_md5 06 self root -md md5
issue leaf.key "/CN=www.example.com" leaf_of_md5_root 100C root_md5 leaf
# A version 1 certificate bearing the root's name, issued by the root to
# another key, and a leaf under it: it names itself but does not sign itself.
cp other.key v1_named_as_root.key
issue v1_named_as_root.key "/O=Larkspan Test/CN=Test Root" v1_named_as_root 0A root -
issue leaf.key "/CN=www.example.com" leaf_under_v1 100D v1_named_as_root leaf
# Two CAs that name each other as issuer.
issue other.key "/CN=Loop A" loop_a 07 self sub
cp other.key loop_a.key
issue root.key "/CN=Loop B" loop_b 08 loop_a sub
cp root.key loop_b.key
issue other.key "/CN=Loop A" loop_a 07 loop_b sub
# An expired root.
issue other.key "/O=Larkspan Test/CN=Old Root" root_expired 09 self root \
  -startdate 20000101000000Z -enddate 20100101000000Z

# CRLs of the intermediate: one revoking leaf (serial 1001), one whose
# nextUpdate has passed, and one signed with another key.
crl() {
  out=$1 signer=$2 last=$3 next=$4
  openssl ca -batch -config ca.cnf -gencrl -cert "$signer.pem" -keyfile "$signer.key" \
    -crl_lastupdate "$last" -crl_nextupdate "$next" -out "$out.pem" 2>/dev/null
  openssl crl -in "$out.pem" -outform DER -out "$here/$out.der"
}
: > index.txt
openssl ca -batch -config ca.cnf -cert inter.pem -keyfile inter.key -revoke leaf.pem \
  -crl_reason keyCompromise 2>/dev/null
crl crl_revoking inter 20200101000000Z 20400101000000Z
crl crl_stale inter 20200101000000Z 20210101000000Z
# The forger's certificate bears the intermediate's name; it stays here.
cp other.key forger.key
openssl req -new -x509 -key forger.key -subj "/O=Larkspan Test/CN=Test Intermediate" \
  -config ca.cnf -out forger.pem
crl crl_forged forger 20200101000000Z 20400101000000Z
