#!/bin/sh
# Makes the PKCS #7 and PKCS #12 test files with Debian's openssl. Run in this
# folder; the outputs are committed, so the tests need no openssl.
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
days=36500
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$tmp/ca.key" -out "$tmp/ca.pem" \
  -subj "/CN=Import Test CA" -days $days -sha256 2>/dev/null
openssl req -newkey rsa:1024 -nodes -keyout "$tmp/leaf.key" -out "$tmp/leaf.csr" \
  -subj "/CN=Import Test Leaf" 2>/dev/null
openssl x509 -req -in "$tmp/leaf.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
  -out "$tmp/leaf.pem" -days $days -sha256 2>/dev/null
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$tmp/self.key" -out "$tmp/self.pem" \
  -subj "/CN=Import Test Self" -days $days -sha256 2>/dev/null

p12() {  # name, then openssl pkcs12 options
  name=$1
  shift
  openssl pkcs12 -export -inkey "$tmp/leaf.key" -in "$tmp/leaf.pem" -certfile "$tmp/ca.pem" \
    -out "$name.p12" "$@"
}
# RC2-40 certificates, triple-DES key, SHA-1 MAC: what -legacy writes.
p12 legacy -legacy -passout pass:secret
p12 des3_rc4 -legacy -certpbe PBE-SHA1-RC4-128 -keypbe PBE-SHA1-2DES -passout pass:secret
p12 pkcs5 -legacy -certpbe PBE-SHA1-RC2-128 -keypbe PBE-MD5-DES -passout pass:secret
p12 plain_key -legacy -keypbe NONE -certpbe NONE -passout pass:secret
p12 nomac -legacy -nomac -passout pass:secret
p12 unicode -legacy -passout "pass:$(printf 'p\303\244ss\342\202\254')"
p12 pbes2_sha1mac -macalg sha1 -passout pass:secret
p12 big_iter -legacy -iter 1500000 -passout pass:secret
openssl pkcs12 -export -legacy -nokeys -in "$tmp/leaf.pem" -certfile "$tmp/ca.pem" \
  -out certs_only.p12 -passout pass:secret
openssl pkcs12 -export -legacy -inkey "$tmp/self.key" -in "$tmp/self.pem" \
  -out self.p12 -passout pass:secret
cat "$tmp/leaf.pem" "$tmp/ca.pem" > "$tmp/chain.pem"
openssl crl2pkcs7 -nocrl -certfile "$tmp/chain.pem" -outform DER -out chain.p7b
openssl crl2pkcs7 -nocrl -outform DER -out empty.p7b
p12 sha256mac -legacy -macalg sha256 -passout pass:secret

# Fuzz seeds: the same shapes with one iteration, so that a run stays short.
seeds=../../../../fuzz/corpus/pkcs_fuzz
mkdir -p $seeds
p12 "$seeds/legacy_iter1" -legacy -iter 1 -passout pass:secret
p12 "$seeds/rc4_pkcs5_iter1" -legacy -iter 1 -certpbe PBE-SHA1-RC4-128 -keypbe PBE-MD5-DES \
  -passout pass:secret
p12 "$seeds/plain_iter1" -legacy -iter 1 -keypbe NONE -certpbe NONE -passout pass:secret
cp chain.p7b empty.p7b $seeds/
