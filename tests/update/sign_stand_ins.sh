#!/bin/sh
# Signs copies of the stand-in installer for the Windows tests, with a throw-away CA:
#   signed_by_publisher.exe  by a certificate whose name is PUBLISHER
#   signed_by_someone_else.exe  by one named "Someone Else"
# Usage: sign_stand_ins.sh STAND_IN.exe OUT_FOLDER PUBLISHER
set -eu
stand_in=$1 out=$2 publisher=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

cat > "$work/ca.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ca
[dn]
CN = Tamsel Test Code Signing CA
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF
printf '%s\n' 'basicConstraints = CA:FALSE' 'keyUsage = critical, digitalSignature' \
    'extendedKeyUsage = codeSigning' 'subjectKeyIdentifier = hash' \
    'authorityKeyIdentifier = keyid' > "$work/code.ext"
openssl req -x509 -newkey rsa:2048 -nodes -config "$work/ca.cnf" -days 2 \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null

sign() {  # NAME OUTPUT
    openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$1" \
        -keyout "$work/leaf.key" -out "$work/leaf.csr" 2>/dev/null
    openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
        -CAcreateserial -days 2 -extfile "$work/code.ext" -out "$work/leaf.pem" 2>/dev/null
    rm -f "$2"
    osslsigncode sign -certs "$work/leaf.pem" -key "$work/leaf.key" -in "$stand_in" -out "$2" >/dev/null
}
sign "$publisher" "$out/signed_by_publisher.exe"
sign "Someone Else" "$out/signed_by_someone_else.exe"
