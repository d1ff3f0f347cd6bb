#!/bin/sh
# Seeds of the key and certificate fuzz targets, made with the openssl program: throw-away test
# keys and self-signed certificates (never real ones), in PEM and DER.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KEYS=$ROOT/tests/fuzz/corpus/crypto_key_load_from_string
CERTS=$ROOT/tests/fuzz/corpus/x509_certificate_load
mkdir -p "$KEYS" "$CERTS"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$T/rsa.key" 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$T/ec.key" 2>/dev/null
openssl pkey -in "$T/rsa.key" -pubout -out "$T/rsa.pub"
openssl pkey -in "$T/ec.key" -pubout -out "$T/ec.pub"
openssl rsa -in "$T/rsa.key" -traditional -out "$T/rsa_pkcs1.key" 2>/dev/null
# The first byte selects the load: 0 a full key, 1 the public half.
{ printf '\000'; cat "$T/rsa.key"; } > "$KEYS/rsa_private.pem"
{ printf '\000'; cat "$T/rsa_pkcs1.key"; } > "$KEYS/rsa_pkcs1_private.pem"
{ printf '\000'; cat "$T/ec.key"; } > "$KEYS/ec_private.pem"
{ printf '\001'; cat "$T/rsa.pub"; } > "$KEYS/rsa_public.pem"
{ printf '\001'; cat "$T/ec.pub"; } > "$KEYS/ec_public.pem"
{ printf '\000'; head -c 300 "$T/rsa.key"; } > "$KEYS/truncated.pem"
printf '\001not a key' > "$KEYS/text.txt"
openssl req -x509 -key "$T/ec.key" -out "$T/ec.crt" -days 3650 -subj /CN=seed.test -sha256 2>/dev/null
openssl req -x509 -key "$T/rsa.key" -out "$T/rsa.crt" -days 3650 -subj "/CN=seed.test/O=Seeds/C=IT" -addext "subjectAltName=DNS:a.seed.test,IP:127.0.0.1" 2>/dev/null
cp "$T/ec.crt" "$CERTS/ec.pem"
cat "$T/rsa.crt" "$T/ec.crt" > "$CERTS/chain.pem"
openssl x509 -in "$T/rsa.crt" -outform DER -out "$CERTS/rsa.der"
head -c 200 "$CERTS/rsa.der" > "$CERTS/truncated.der"
