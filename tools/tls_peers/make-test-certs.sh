#!/usr/bin/env bash
# Makes a test certificate authority and the server certificates of the TLS tests, with the
# openssl command line, into DIR (made fresh for every run; nothing here is ever trusted outside
# the test's own Wine prefix; the run command makes its own set for its custom API):
#   ca.pem ca.der        the test CA ("Tarmikon Test CA ..."), the one the test prefix trusts
#   good.pem good.key    for tls.test, localhost and 127.0.0.1, signed by the test CA
#   expired.pem/.key     the same names, signed by the test CA, valid only in 2020
#   othername.pem/.key   for other.test only, signed by the test CA
#   selfsigned.pem/.key  for the names of good, signed by itself
#   unknownca.pem/.key   for the names of good, signed by another CA nobody trusts
# usage: make-test-certs.sh DIR
set -euo pipefail
dir=${1:?usage: make-test-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"
names="DNS:tls.test,DNS:localhost,DNS:127.0.0.1,IP:127.0.0.1"
stamp=$(date +%s)-$$

quiet() { "$@" >/dev/null 2>&1 || { "$@"; exit 1; }; }

make_ca() {  # name subject
    quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -keyout "$1.key" -out "$1.pem" \
        -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign"
}
make_ca ca "Tarmikon Test CA $stamp"
openssl x509 -in ca.pem -outform DER -out ca.der
make_ca otherca "Tarmikon Untrusted CA $stamp"

# A CA database for `openssl ca`, which alone can give a certificate dates in the past.
mkdir -p db
: >db/index.txt
echo 1000 >db/serial
cat >ca.cnf <<EOF
[ca]
default_ca = test
[test]
database = db/index.txt
serial = db/serial
new_certs_dir = db
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = copy
[anything]
commonName = supplied
EOF

request() {  # name subject altnames
    quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" \
        -addext "subjectAltName=$3" -addext "extendedKeyUsage=serverAuth" \
        -addext "basicConstraints=critical,CA:FALSE"
}
sign() {  # name ca-name start end
    quiet openssl ca -batch -config ca.cnf -cert "$2.pem" -keyfile "$2.key" -in "$1.csr" \
        -out "$1.pem" -startdate "$3" -enddate "$4" -notext
}
now=$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)
later=$(date -u -d '+30 days' +%Y%m%d%H%M%SZ)

request good tls.test "$names"
sign good ca "$now" "$later"
request expired tls.test "$names"
sign expired ca 20200101000000Z 20200201000000Z
request othername other.test "DNS:other.test"
sign othername ca "$now" "$later"
request unknownca tls.test "$names"
sign unknownca otherca "$now" "$later"
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -keyout selfsigned.key \
    -out selfsigned.pem -subj "/CN=tls.test" -addext "subjectAltName=$names" \
    -addext "extendedKeyUsage=serverAuth"
rm -rf db ./*.csr ca.cnf otherca.key
