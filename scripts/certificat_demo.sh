#!/usr/bin/env bash
# Makes the demo recipient certificate and its private key with OpenSSL:
# data/demo/Certificats/demo_destinataire.pem (the certificate the module
# encrypts transmission files to) and demo_destinataire.key (the key the
# tests and the README run decrypt them with). DEMO MATERIAL ONLY: the key
# is public in this repository; no real destination ever uses it.
#   bash scripts/certificat_demo.sh    (re)makes both files
set -euo pipefail
cd "$(dirname "$0")/.."
dir=data/demo/Certificats
mkdir -p "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 7300 \
  -subj "/O=Quorvane demo material/CN=Destinataire de demonstration (ne pas utiliser)" \
  -keyout "$dir/demo_destinataire.key" -out "$dir/demo_destinataire.pem" 2>/dev/null
echo "made $dir/demo_destinataire.pem and $dir/demo_destinataire.key (demo material)"
