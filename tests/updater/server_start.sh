#!/usr/bin/env bash
# Starts the updater tests' HTTPS server: a fresh test CA (EC P-256) and server certificate for
# 127.0.0.1 and localhost, an expired one for the same names, a second CA that signed nothing,
# then the server in the background.
#
#   server_start.sh <state folder>
#
# Leaves ca.pem, other-ca.pem, docroot/, port, expired-port and pid in the state folder.
set -euo pipefail
state=${1:?state folder}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -f "$state/pid" ]; then
    kill "$(cat "$state/pid")" 2>/dev/null || true
fi
rm -rf "$state"
mkdir -p "$state/docroot"
cd "$state"

ec() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
ec ca.key
openssl req -x509 -new -key ca.key -sha256 -days 2 -subj "/CN=lumora test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out ca.pem
ec other-ca.key
openssl req -x509 -new -key other-ca.key -sha256 -days 2 -subj "/CN=lumora other CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out other-ca.pem
ec server.key
openssl req -new -key server.key -subj "/CN=localhost" -out server.csr
cat >server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 2 \
    -extfile server.ext -out server.pem 2>/dev/null
# The same key and names, but the certificate ended yesterday.
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days -1 \
    -extfile server.ext -out expired.pem 2>/dev/null

# Nothing of the server may hold CTest's pipes open.
setsid /usr/bin/python3 "$here/update_server.py" "$state" >server.log 2>&1 </dev/null &
echo $! >pid
for _ in $(seq 100); do
    [ -s port ] && { echo "update server on port $(cat port), pid $(cat pid)"; exit 0; }
    kill -0 "$(cat pid)" 2>/dev/null || break
    sleep 0.2
done
echo "update server did not start" >&2
cat server.log >&2
exit 1
