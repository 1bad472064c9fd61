#!/usr/bin/env bash
# Makes the demo recipient certificate and its private key with OpenSSL:
# data/demo/Certificats/demo_destinataire.pem (the certificate the module
# encrypts transmission files to) and demo_destinataire.key (the key the
# tests and the README run decrypt them with); and the same pair for the demo
# claims centre, demo_cesi.pem and demo_cesi.key (claim reports). DEMO MATERIAL ONLY: the key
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
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 7300 \
  -subj "/O=Quorvane demo material/CN=Centre de reclamation de demonstration (ne pas utiliser)" \
  -keyout "$dir/demo_cesi.key" -out "$dir/demo_cesi.pem" 2>/dev/null
echo "made $dir/demo_cesi.pem and $dir/demo_cesi.key (demo material)"
