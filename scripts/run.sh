#!/usr/bin/env bash
# Builds the module and runs its main job on the simulated default, the way a
# calling program drives it: start the module on the substitute SESAM-Vitale
# libraries and the demo readers, find it by its class name, register a return
# window, read the professional's CPS card ("P" with the cardholder code and
# the billing situation), read the patient's Vitale card ("V"; the choice of
# beneficiary comes back as a captured dialog that the caller answers), show
# "Praticien.par" and "Patient.par"; copy the demo act file as "Actes.par" and
# launch "@" (the acts, then the invoice formatted, secured and stored),
# answering any captured dialog; show the stored invoice (number, state,
# files, the totals of "Facture.par" and the keys it gives back of the
# identities and of each act's CCAM and DEP data, the text fields of the
# print data file File<n>.inf and the descriptor's Info, each checked, the
# FSE's SHA-256 as its descriptor records it); launch "U" with "P" (the invoice's receipt printed as a
# PDF file, its path shown); launch L and F (lot and transmission file), then "1": the
# project's kit delivers the file into a demo mailbox folder and calls back,
# and the file, lot and invoice show as sent; the network sends the message back
# as not delivered (the demo insurer's notice of non-delivery), "R" receives
# it through the kit, whose call-back shows the notice and unlocks the lot,
# and "F" then "1" send it again in a new file; the demo insurer answers in the
# mailbox folder (an acknowledgement and a NOEMIE payment file); "R" receives
# through the kit, whose call-back reads the acknowledgement, and "N" applies
# the payment: the invoice shows as acknowledged, then paid, with Noemie.par,
# the receipts line and the payment history; a claim report on the paid invoice
# ("C#", the captured form and confirmation answered): its XML, descriptor, the
# encrypted copy decrypted back and the kit's message; then H R, H, HP and I;
# "S" with the patient's 2D AMC code sets its complementary insurer, shown in
# "Patient.par"; then close the module with "Q".
# $QUORVANE_HOME is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/setup.sh

cmake -S . -B build -G Ninja -DQV_WERROR=ON >/dev/null
ninja -C build quorvane qvmsg qvprofile ssvw32 srtw32 stsw32 orvik assureur_demo

export QUORVANE_HOME="${QUORVANE_HOME:-$repo/build/demo-home}"
export QUORVANE_RUN_DIR="$QUORVANE_HOME/run"
# The simulated readers: a copy of the demo cards, since a read updates the
# card's try counter and the libraries write their call log there.
export QUORVANE_SIMU_DIR="$QUORVANE_HOME/simu"
rm -rf "$QUORVANE_HOME"
mkdir -p "$QUORVANE_HOME"
cp -r data/demo "$QUORVANE_SIMU_DIR"
cp -r data/demo/Tables "$QUORVANE_HOME/Tables"
bin=$repo/build/module/quorvane
msg=$repo/build/tools/qvmsg
ini=$repo/build/tools/qvprofile
cd "$QUORVANE_HOME"

show() {  # a Windows-1252 exchange file, indented, in the terminal's UTF-8
  sed 's/^/    /' "$1" | iconv -f WINDOWS-1252 -t UTF-8
}

# The module's settings: the libraries' folder, no card agent, dialogs and
# errors captured for the calling program. galss.ini names the two readers.
"$ini" set Quorvane.ini "Répertoires" API "$repo/build/sesam"
"$ini" set Quorvane.ini "Paramètres" MICA_lib N
"$ini" set Quorvane.ini "Paramètres" Capture_Dialogues O
"$ini" set Quorvane.ini "Paramètres" Capture_Erreurs O
"$ini" set galss.ini CANAL1.PAD1.LAD_1 NomLAD CPS
"$ini" set galss.ini CANAL1.PAD1.LAD_1 LAD 1
"$ini" set galss.ini CANAL1.PAD1.LAD_2 NomLAD VITALE
"$ini" set galss.ini CANAL1.PAD1.LAD_2 LAD 0
# The calling program's side of the exchange: Param.par turns the flag files on.
"$ini" set Param.par Return Code ""

echo "== start the module (no launch letter)"
# (the kit the module starts writes there too)
"$bin" >module.log 2>&1 &
module=$!
listener=""
trap 'kill $module 2>/dev/null || true; [ -z "$listener" ] || kill $listener 2>/dev/null || true' EXIT

hwnd=""
for _ in $(seq 100); do
  hwnd=$("$msg" find QUORVANE:MAIN --timeout 200 2>/dev/null) && break
  sleep 0.1
done
[ -n "$hwnd" ] || { echo "the module did not start"; cat module.log; exit 1; }
echo "running copy: main window $hwnd; published in Quorvane.ini: Hwnd=$("$ini" get Quorvane.ini Paramètres Hwnd), Pid=$("$ini" get Quorvane.ini Paramètres Pid)"
# The module says in its journal that it runs on substitutes, not real libraries
# (the line may follow the window by a moment: the libraries load after it).
for _ in $(seq 50); do
  grep -aq SIMULATION Quorvane.log 2>/dev/null && break
  sleep 0.1
done
echo "its journal: $(grep -a SIMULATION Quorvane.log | head -n 1 | cut -d' ' -f3- | iconv -f WINDOWS-1252 -t UTF-8)"

# One request of the calling program: open a return window, register it
# (message 1027, return message 2000), hand the launch letter to a second
# start, wait for the return message and print the result code.
request() {
  rm -f listener.out
  "$msg" listen --count 1 --msg 2000 --timeout 30000 >listener.out &
  listener=$!
  # The listener's first line, whole, names its window (a loaded machine may
  # take a while to start it).
  for _ in $(seq 300); do [ "$(wc -l <listener.out 2>/dev/null || echo 0)" -ge 1 ] && break; sleep 0.1; done
  [ "$(wc -l <listener.out 2>/dev/null || echo 0)" -ge 1 ] || { echo "the return window did not open"; exit 1; }
  "$msg" send "$hwnd" 1027 2000 "$(head -n 1 listener.out)" >/dev/null
  "$bin" "$1" 2>>module.log
  wait $listener || true
  listener=""
  # The message's last number is the result letter; Param.par may already be
  # cleared by an interaction that began since (the kit's call-back does).
  local message letter code
  message=$(sed -n 2p listener.out)
  letter=$(printf "\\$(printf %o "${message##* }")" 2>/dev/null || true)
  code=$("$ini" get Param.par Return Code)
  [ -n "$code" ] || code="(empty: a new interaction began since, the call-back of the kit)"
  echo "return message: $message (letter $letter); Param.par Return/Code: $code"
}

echo
echo "== calling program: P1234S1 (read the CPS with code 1234, billing situation 1)"
request P1234S1
echo "Praticien.par, section PS (then one section per billing situation of the card):"
awk 'NR > 1 && /^\[/ { exit } { print }' Praticien.par | sed 's/^/    /' | iconv -f WINDOWS-1252 -t UTF-8
echo "    ... sections: $(grep '^\[' Praticien.par | tr -d '\r' | tr '\n' ' ')"

echo
echo "== calling program: V (read the Vitale card)"
request V
if [ -f Dialog.par ]; then
  echo "the module asks for the beneficiary (captured dialog, Dialog.par):"
  list=$("$ini" get Dialog.par Control_1 Liste)
  echo "    $list"
  choice=$(echo "$list" | cut -d+ -f2)
  echo "the calling program answers: $choice; then launches V again"
  "$ini" set Dialog.par Control_1 Valeur "$choice"
  request V
fi
echo "Patient.par:"
show Patient.par
if [ -f Erreurs.par ]; then
  echo "Erreurs.par:"
  show Erreurs.par
fi

echo
echo "== calling program: @ (the demo acts, then format, secure and store the invoice)"
cp "$repo/data/demo/Actes.par" Actes.par
echo "Actes.par (the calling program's acts):"
show Actes.par
rm -f Dialog.par Erreurs.par
request @
for _ in 1 2 3; do
  [ -f Dialog.par ] || break
  # A captured dialog: answered as a calling program would (the cardholder
  # code for the code dialog, the first item of a list), then "@" again.
  title=$("$ini" get Dialog.par Dialogue Titre "")
  echo "the module asks: $title (captured dialog)"
  case "$title" in
    *code*) "$ini" set Dialog.par Control_1 Valeur 1234 ;;
    *) list=$("$ini" get Dialog.par Control_1 Liste "")
       "$ini" set Dialog.par Control_1 Valeur "$(echo "$list" | cut -d+ -f1)" ;;
  esac
  request @
done
if [ -f Erreurs.par ]; then
  echo "Erreurs.par:"
  show Erreurs.par
fi
folder=$("$ini" get Quorvane.ini "Répertoires" FSE "$QUORVANE_HOME/FSE")
number=$("$ini" get Facture.par Facture Numero "")
echo "the stored invoice: number $number, in $folder"
if [ -n "$number" ] && [ -f "$folder/File$number.hif" ]; then
  hif="$folder/File$number.hif"
  type=$("$ini" get "$hif" "$number" Type "")
  case "$type" in
    ""|SESAM) state="stored, secured" ;;
    DESYNCHRO) state="stored, waiting to be secured" ;;
    *) state="stored, type $type" ;;
  esac
  if [ -n "$type" ]; then shown="Type=$type"; else shown="no Type: secured as it was formatted"; fi
  echo "    state: $state (descriptor: $shown)"
  echo "    files of the invoice:"
  (cd "$folder" && ls -l "File$number".* | awk '{ printf "        %-22s %8s bytes\n", $9, $5 }')
  echo "    Facture.par, totals (section Tarification; no tiers payant here, so Total_assure, what the"
  echo "    patient pays now, is all the fees, and the AMO pays Total_AMO back to the patient):"
  awk '/^\[Tarification\]/ { on = 1; next } /^\[/ { on = 0 } on' Facture.par | tr -d '\r' |
    iconv -f WINDOWS-1252 -t UTF-8 | sed 's/^/        /'
  # What the caller is given back of who the invoice is between and of each
  # act (its CCAM and prior-agreement data): every key must be there.
  echo "    Facture.par, the keys of the identities and of each act's CCAM and DEP data:"
  for key in Facture/Cle_praticien Facture/Cle_patient Facture/Cle_patient_INSC \
    Beneficiaire/Numero_individuel Beneficiaire/Cle_individuel Beneficiaire/Date_de_naissance \
    Beneficiaire/Rang_gemellaire Prestation/Code Prestation/Coefficient Prestation/Code_CCAM \
    Prestation/Code_compl_CCAM Prestation/Modificateurs_CCAM Prestation/Code_suppl_CCAM \
    Prestation/DEP Prestation/Code_accord_DEP Prestation/Date_DEP; do
    value=$("$ini" get Facture.par "${key%/*}" "${key#*/}" "<absent>")
    echo "        $key=$value"
    [ "$value" != "<absent>" ] || { echo "Facture.par lacks $key"; exit 1; }
  done
  # The print data file keeps what the documents print: the text fields it
  # holds, in file order; the invoice's number, acts and totals must be there.
  inf="$folder/File$number.inf"
  [ -f "$inf" ] || { echo "the invoice has no print data file File$number.inf"; exit 1; }
  echo "    File$number.inf, its text fields that are not empty (version, practitioner, patient,"
  echo "    insured, then the invoice: dossier, number, date, per-act lists, treating doctor, totals):"
  # (read once: a grep that stops at its first match must not cut a pipe)
  fields=$(tr '\0' '\n' <"$inf")
  LC_ALL=C grep -av '^[[:cntrl:][:space:]]*$' <<<"$fields" | iconv -f WINDOWS-1252 -t UTF-8 |
    sed 's/^/        /'
  for field in "$number" "$("$ini" get Facture.par Tarification Total_honoraires "")" \
    "$("$ini" get Facture.par Tarification Total_AMO "")" \
    "$("$ini" get Facture.par Tarification Total_assure "")"; do
    grep -aqxF -- "$field" <<<"$fields" ||
      { echo "File$number.inf does not hold the invoice's \"$field\""; exit 1; }
  done
  codes=$("$ini" get Facture.par Prestation Code "")
  grep -aqF -- "${codes%%+*}+" <<<"$fields" ||
    { echo "File$number.inf does not hold the invoice's acts ($codes)"; exit 1; }
  info=$("$ini" --raw get "$hif" "$number" Info "")
  echo "    its descriptor's Info (patient, then the fee total before its \"E\"): $(echo "$info" | LC_ALL=C sed 's/\xff\x81\x40/ | /' | iconv -f WINDOWS-1252 -t UTF-8)"
  case "$info" in
    *"$("$ini" get Facture.par Tarification Total_honoraires "")E"*) ;;
    *) echo "the descriptor's Info has no fee total"; exit 1 ;;
  esac
  recorded=$("$ini" get "$hif" "$number" SHA256FSE "")
  actual=$(sha256sum "$folder/File$number.fse" | cut -d' ' -f1)
  echo "    SHA-256 of File$number.fse recorded in its descriptor: $recorded"
  if [ "$recorded" = "$actual" ]; then
    echo "    (the file's own digest matches: $(stat -c %s "$folder/File$number.fse") bytes, $(( $(stat -c %s "$folder/File$number.fse") / 128 )) records of 128)"
  else
    echo "    the file's own digest DIFFERS: $actual"
  fi
else
  echo "    no invoice was stored"
fi

# ---- The receipt (launch letter U with P) ----------------------------------------------
# The patient's receipt of the stored invoice, printed to PDF (Print_pdf) in the
# printouts folder; its path and its first lines as pdftotext reads them.
echo
echo "== calling program: UP (print the receipt of the invoice, as a PDF file)"
"$ini" set Quorvane.ini "Paramètres" Print_pdf O
"$ini" set Quorvane.ini "Répertoires" Impressions "$QUORVANE_HOME/Impressions"
request UP
receipt=$(ls -t "$QUORVANE_HOME"/Impressions/*.pdf 2>/dev/null | head -n 1 || true)
[ -n "$receipt" ] || { echo "no receipt was written"; exit 1; }
echo "the receipt: $receipt ($(stat -c %s "$receipt") bytes)"
pdftotext -layout "$receipt" - | sed -n '1,/QUITTANCE/p' | sed '/^[[:space:]]*$/d; s/^/    /'

# ---- Lots and transmission files (launch letters L and F) -------------------------------
# The secured invoice goes into a lot ("L", card code 1234), the lot into a
# transmission file ("F"), gzip-compressed and encrypted to the demo
# recipient's certificate; the file is then decrypted with the demo key
# (demo material, data/demo/Certificats) and inflated back to the lot's bytes.
ninja -C "$repo/build" kestrin >/dev/null
mkdir -p Certificats
cp "$repo/data/demo/Certificats/demo_destinataire.pem" Certificats/
"$ini" set Quorvane.ini Fichiers Compression O
echo
echo "== calling program: L1234 (format the lots of the secured invoices)"
rm -f Dialog.par Erreurs.par
request L1234
if [ -f Erreurs.par ]; then
  echo "Erreurs.par:"
  show Erreurs.par
fi
lots=$("$ini" get Quorvane.ini "Répertoires" Lots "$QUORVANE_HOME/Lots")
lotfile=""
for f in "$lots"/File0*.lot; do
  [ -f "$f" ] || continue
  lotfile=$f
  lot=$(basename "$f" .lot | cut -c6-8)
  hil="$lots/File0$lot.hil"
  echo "lot $lot: $(stat -c %s "$f") bytes, $("$ini" get "$hil" "$lot" NbFact "") invoice(s): $("$ini" get "$hil" "$lot" Liste ""), destination $("$ini" get "$hil" "$lot" NumDest "") ($("$ini" get "$hil" "$lot" Info ""))"
done
if [ -n "${number:-}" ] && [ -f "$folder/File$number.hif" ]; then
  inlot=$("$ini" get "$folder/File$number.hif" "$number" DansFSE "")
  echo "invoice $number: state $([ -n "$inlot" ] && echo "in a lot ($inlot)" || echo "not in a lot"), files: $(cd "$folder" && ls "File$number".* | tr '\n' ' ')"
fi
echo
echo "== calling program: F (format the transmission file)"
rm -f Erreurs.par
request F
if [ -f Erreurs.par ]; then
  echo "Erreurs.par:"
  show Erreurs.par
fi
b2dir=$("$ini" get Quorvane.ini "Répertoires" Fichiers "$QUORVANE_HOME/B2")
name=$("$ini" get Quorvane.ini SESAM-Vitale Fichier_B2 "")
if [ -n "$name" ] && [ -f "$b2dir/$name.b2" ]; then
  nnn=${name:4:3}
  echo "transmission file $name.b2: $(stat -c %s "$b2dir/$name.b2") bytes, type $("$ini" get "$b2dir/$name.hib" "$nnn" Type "") (Z compressed, K encrypted), lots $("$ini" get "$b2dir/$name.hib" "$nnn" Liste "")"
  echo "    subject: $("$ini" get "$b2dir/$name.hib" "$nnn" SMTP_Subject "")"
  head -c 2 "$b2dir/$name.b2" | od -An -tx1 | sed 's/^/    first bytes (DER sequence):/'
  openssl cms -decrypt -inform DER -binary -in "$b2dir/$name.b2" \
    -inkey "$repo/data/demo/Certificats/demo_destinataire.key" -out "$name.gz"
  gzip -dc <"$name.gz" >"$name.plain"
  echo "    decrypted with the demo key: $(stat -c %s "$name.gz") bytes of gzip, inflated to $(stat -c %s "$name.plain") bytes (header record, lot, trailer record)"
  sent="$lots/$(basename "${lotfile%.lot}").lo_"
  if [ -f "$sent" ] && tail -c +129 "$name.plain" | head -c "$(stat -c %s "$sent")" | cmp -s - "$sent"; then
    echo "    the inflated file holds the lot's bytes exactly ($(stat -c %s "$sent") bytes of $(basename "$sent"), now set aside)"
  else
    echo "    the inflated file does NOT hold the lot's bytes"
  fi
else
  echo "    no transmission file was made"
fi

# ---- Sending through the transmission kit (launch letter 1) ---------------------------
# Our own kit (build/tools/Orvik, the Linux file of the default "Orvik.exe")
# sits in the kits' folder (Kits, out of the interface folder the TCP file
# words reach); it is set to its mailbox-folder transport: a sent
# message becomes a .eml file in Boite/depot. The kit calls the module back
# with letter X; the module then marks the file, its lot and its invoice as
# sent. The extended journal says when that processing has ended.
mkdir -p Kits Boite/depot Boite/releve
ln -sf "$repo/build/tools/Orvik" "$QUORVANE_HOME/Kits/Orvik"
"$ini" set Kits/Orvik.ini "Paramètres" Transport dossier
"$ini" set Kits/Orvik.ini "Paramètres" Dossier_depot "$QUORVANE_HOME/Boite/depot"
"$ini" set Kits/Orvik.ini "Paramètres" Dossier_releve "$QUORVANE_HOME/Boite/releve"
"$ini" set Quorvane.ini "Paramètres" Type_log E
# The returns' message window goes to Output.par, where the run shows it.
"$ini" set Quorvane.ini "Fenêtre" ARL N
echo
echo "== calling program: 1 (send: hand the transmission file to the kit)"
rm -f Erreurs.par
request 1
if [ -f Erreurs.par ]; then
  echo "Erreurs.par:"
  show Erreurs.par
fi
echo "the kit runs and calls back (letter X); waiting for the end of the call-back's processing"
callbacks=0
callback_ended() {  # waits for the kit's next call-back to end its processing
  callbacks=$((callbacks + 1))
  for _ in $(seq 300); do
    [ "$(grep -ac "Fin des traitements de t" Quorvane.log 2>/dev/null)" -ge "$callbacks" ] && return 0
    sleep 0.1
  done
  echo "    the call-back did not end within 30 s"
  tail -n 20 module.log
}
callback_ended
echo "the module's journal of the transmission:"
LC_ALL=C grep -a -E "Fichiers . envoyer|Lancement de|Retour t|Fichiers envoy|Fin des traitements|Erreur t" Quorvane.log |
  cut -d' ' -f3- | iconv -f WINDOWS-1252 -t UTF-8 | sed 's/^/    /'
if [ -n "$name" ]; then
  nnn=${name:4:3}
  echo "transmission file $name: Envoi=$("$ini" get "$b2dir/$name.hib" "$nnn" Envoi ""), files now: $(cd "$b2dir" && ls "$name".* | tr '\n' ' ')"
  for l in $(echo "$("$ini" get "$b2dir/$name.hib" "$nnn" Liste "")" | tr '+' ' '); do
    echo "lot $l: Envoi=$("$ini" get "$lots/File0$l.hil" "$l" Envoi "")"
  done
fi
if [ -n "${number:-}" ] && [ -f "$folder/File$number.hif" ]; then
  echo "invoice $number: EnvoiFSE=$("$ini" get "$folder/File$number.hif" "$number" EnvoiFSE ""), note in its Info: \"$("$ini" get "$folder/File$number.hif" "$number" Info "" | grep -o 'envoy.*')\""
fi
for m in Boite/depot/*.eml; do
  [ -f "$m" ] || { echo "no message left the kit"; break; }
  echo "the message that left: $m ($(stat -c %s "$m") bytes)"
  grep -a -E "^(To|Subject):" "$m" | tr -d '\r' | sed 's/^/    /'
  echo "    attachment: $(grep -a -o 'filename="[^"]*"' "$m" | head -n 1)"
done

# ---- The message comes back not delivered: a notice (R), the lot sent again (F, 1) ---------
# The demo insurer plays a network that could not deliver the message: it
# sends back a delivery report that failed. The kit knows it for a notice of
# non-delivery by what the message is (not by a file name) and writes its
# report Avis; the call-back shows the notice and unlocks the file's lot, which
# "F" puts in a new transmission file and "1" sends again.
echo
echo "== the network sends the message back: not delivered (the demo insurer's --non-remis)"
"$repo/build/tools/assureur_demo" --depot Boite/depot --retrait Boite/releve --non-remis \
  --cle "$repo/data/demo/Certificats/demo_destinataire.key" | sed 's/^/    /'
echo
echo "== calling program: R (receive through the kit: the notice of non-delivery is read on its call-back)"
rm -f Erreurs.par Output.par
request R
echo "the kit runs and calls back (letter Y); waiting for the end of the call-back's processing"
callback_ended
[ -f Output.par ] && { echo "Output.par (the returns' message window):"; show Output.par; }
grep -aq "Avis de non remise" Output.par 2>/dev/null ||
  { echo "NO NOTICE OF NON-DELIVERY was shown: see module.log and Quorvane.log in $QUORVANE_HOME"; exit 1; }
if [ -n "${lot:-}" ]; then
  echo "lot $lot after the notice: Réémission=$("$ini" get "$lots/File0$lot.hil" "$lot" "Réémission" ""), files: $(cd "$lots" && ls "File0$lot".* | tr '\n' ' ')"
  [ -f "$lots/File0$lot.lot" ] || { echo "the notice did not unlock lot $lot"; exit 1; }
fi
echo
echo "== calling program: F then 1 (the unlocked lot in a new transmission file, sent again)"
rm -f Erreurs.par
request F
name=$("$ini" get Quorvane.ini SESAM-Vitale Fichier_B2 "")
echo "new transmission file: $name, lots $("$ini" get "$b2dir/$name.hib" "${name:4:3}" Liste "")"
request 1
if [ -f Erreurs.par ]; then
  echo "Erreurs.par:"
  show Erreurs.par
fi
echo "the kit runs and calls back (letter X); waiting for the end of the call-back's processing"
callback_ended
echo "transmission file $name: Envoi=$("$ini" get "$b2dir/$name.hib" "${name:4:3}" Envoi ""), files now: $(cd "$b2dir" && ls "$name".* | tr '\n' ' ')"

# ---- The network's answer, received through the kit (R), then the payments (N) --------
# The demo insurer plays the network's side of the mailbox folder: it decrypts
# the deposited file with the demo key, acknowledges each lot and pays the
# accepted invoices (a NOEMIE file), in a message put in Boite/releve.
echo
echo "== the demo insurer answers the deposited message"
"$repo/build/tools/assureur_demo" --depot Boite/depot --retrait Boite/releve \
  --cle "$repo/data/demo/Certificats/demo_destinataire.key" | sed 's/^/    /'
for m in Boite/releve/*.eml; do
  [ -f "$m" ] || { echo "    the insurer did not answer"; break; }
  echo "its answer: $m, attachments: $(grep -a -o 'filename="[^"]*"' "$m" | tr '\n' ' ')"
done
echo
echo "== calling program: R (receive through the kit: the acknowledgement is read on its call-back)"
rm -f Erreurs.par
request R
echo "the kit runs and calls back (letter Y); waiting for the end of the call-back's processing"
callback_ended
if [ -n "${number:-}" ] && [ -f "$folder/File$number.hif" ]; then
  echo "invoice $number after the acknowledgement: ErreurFSE=$("$ini" get "$folder/File$number.hif" "$number" ErreurFSE "") (0: accepted)"
fi
if [ -n "${lot:-}" ]; then
  echo "lot $lot: Erreur=$("$ini" get "$lots/File0$lot.hil" "$lot" Erreur "") (0: acknowledged without error)"
fi
echo
echo "== calling program: N (apply the NOEMIE payment files)"
request N
if [ -n "${number:-}" ] && [ -f "$folder/File$number.hif" ]; then
  hif="$folder/File$number.hif"
  echo "invoice $number after the payment: RetourFSE=$("$ini" get "$hif" "$number" RetourFSE ""), Mode_paiement=$("$ini" get "$hif" Tarification Mode_paiement ""), Paiement=$("$ini" get "$hif" Tarification Paiement ""), Date_paiement=$("$ini" get "$hif" Tarification Date_paiement "")"
  echo "    (the demo invoice is paid by the AMO to the patient, who paid the fees: D, settled for the insurer's part)"
fi
[ -f Noemie.par ] && { echo "Noemie.par:"; show Noemie.par; }
for r in Recettes_20*.par; do
  [ -f "$r" ] && { echo "$r:"; show "$r"; }
done
echo "payment history: $(find "$QUORVANE_HOME" -name 'File*.hip' -printf '%P ' 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8)"
# Said only when the invoice's descriptor shows every step of it.
if [ -n "${number:-}" ] && [ -f "$folder/File$number.hif" ] &&
  [ -n "$("$ini" get "$folder/File$number.hif" "$number" EnvoiFSE "")" ] &&
  [ "$("$ini" get "$folder/File$number.hif" "$number" ErreurFSE "")" = 0 ] &&
  [ -n "$("$ini" get "$folder/File$number.hif" "$number" RetourFSE "")" ]; then
  echo "the invoice's life: stored -> in a lot -> sent -> acknowledged -> paid"
else
  echo "the invoice did not go the whole way: see module.log and Quorvane.log in $QUORVANE_HOME"
fi

# ---- A claim on the paid invoice (command 11 letter "#", command 983) -------------------------
# The demo case the checks let through: the invoice the demo insurer has just
# paid (fully transmitted, no seven-day wait), claimed on the compulsory part
# as paid with an anomaly ("en anomalie"). The form and the confirmation come
# back as captured dialogs the caller answers; the report is written as XML,
# its descriptor .hir, and a .rpk (gzip, then CMS to the demo claims centre's
# certificate, table Certificats.tab) that the kit mails with subject RR140700/...
"$ini" set Quorvane.ini COM Adresse_chiffrement_CESI cesi-demo@reseau-sante.invalid
"$ini" set Quorvane.ini COM Adresse_CESI cesi-demo@reseau-sante.invalid
cp "$repo/data/demo/Certificats/demo_cesi.pem" Certificats/
echo
echo "== calling program: C# (a claim report on invoice ${number:-?})"
rm -f Dialog.par Erreurs.par
request "C#"
for _ in 1 2 3; do
  [ -f Dialog.par ] || break
  title=$("$ini" get Dialog.par Dialogue Titre "")
  echo "the module asks: $title (captured dialog)"
  case "$title" in
    Rapport*)
      for c in 1 2 3 4 5; do
        echo "    Control_$c ($("$ini" get Dialog.par "Label_$c" Texte "")) = $("$ini" get Dialog.par "Control_$c" Valeur "")"
      done
      for c in 6 7; do
        echo "    Control_$c (box$("$ini" get Dialog.par "Control_$c" Texte "")) = $("$ini" get Dialog.par "Control_$c" Valeur "")"
      done
      echo "    the caller fills the telephone, mail and subject, ticks the AMO part"
      "$ini" set Dialog.par Control_3 Valeur "01 02 03 04 05"
      "$ini" set Dialog.par Control_4 Valeur "cabinet@demo.invalid"
      "$ini" set Dialog.par Control_5 Valeur 'Montant payé inférieur au montant attendu <demo> & co'
      "$ini" set Dialog.par Control_6 Valeur 1
      ;;
    Confirmer*)
      echo "    $("$ini" get Dialog.par Label_2 Texte "")"
      echo "    the caller answers Oui"
      "$ini" set Dialog.par Bouton_1 Valeur 1
      ;;
  esac
  request "C#"
done
if [ -f Erreurs.par ]; then
  echo "Erreurs.par:"
  show Erreurs.par
fi
rapports="$QUORVANE_HOME/Rapports"
xml=$(ls "$rapports"/*-RR-*.xml 2>/dev/null | head -n 1)
[ -n "$xml" ] || { echo "NO CLAIM REPORT was written: see module.log and Quorvane.log in $QUORVANE_HOME"; exit 1; }
base=${xml%.xml}
echo "the claim report: $(basename "$xml") ($(stat -c %s "$xml") bytes):"
sed 's/^/    /' "$xml"; echo
xmllint --noout "$xml" && echo "    (xmllint --noout: well-formed)"
hir="$base.hir"
echo "its descriptor $(basename "$hir"):"
show "$hir"
callback_ended
sent=$(ls "$base".rp_ "$base".rpk 2>/dev/null | head -n 1 || true)
[ -n "$sent" ] || { echo "no encrypted copy .rpk was made"; exit 1; }
echo "the encrypted copy: $(basename "$sent") ($(stat -c %s "$sent") bytes; .rp_ once the kit sent it)"
openssl cms -decrypt -inform DER -binary -in "$sent" -inkey "$repo/data/demo/Certificats/demo_cesi.key" \
  -out "$base.gz.dechiffre"
if gzip -dc <"$base.gz.dechiffre" | cmp -s - "$xml"; then
  echo "    decrypted with the demo claims centre's key and inflated: the XML's bytes exactly"
else
  echo "    the decrypted copy does NOT give the XML back"; exit 1
fi
rm -f "$base.gz.dechiffre"
message=$(grep -l -a "^Subject: RR140700/" Boite/depot/*.eml 2>/dev/null | head -n 1)
[ -n "$message" ] || { echo "the kit left no claim message in the demo mailbox"; exit 1; }
echo "the kit's message in the demo mailbox: $message"
grep -a -E "^(To|Subject):" "$message" | tr -d '\r' | sed 's/^/    /'
echo "    attachment: $(grep -a -o 'filename="[^"]*"' "$message" | head -n 1)"

echo
echo "== calling program: H R (refresh the invoice history), then H, HP and I (histories shown headless)"
expect_letter() {  # the result letter of the last request
  local code
  code=$("$ini" get Param.par Return Code)
  [ "${code:0:1}" = "$1" ] || { echo "expected the result $1, got: $code"; exit 1; }
}
request HR
expect_letter H
if [ -n "${number:-}" ] && [ -f "$folder/cache" ]; then
  glyph=$(grep -a "^$number  " "$folder/cache" | head -n 1 | od -An -tu1 -j12 -N1 | tr -d ' ')
  case "$glyph" in 158) export=7 ;; 164) export=11 ;; 159) export=8 ;; *) export="" ;; esac
  echo "invoice $number in the rebuilt cache: glyph $glyph, export code ${export:-?} (paid; 164: partly, by the AMO)"
  [ -n "$export" ] || { echo "the paid invoice does not carry a paid glyph"; exit 1; }
fi
for letters in H HP I; do
  request "$letters"
  expect_letter "${letters:0:1}"
done
grep -a "^historique : " module.log | tail -n 3 | sed 's/^/    module.log: /'

echo
echo "== calling program: S with a 2D code (the patient's complementary insurer from its datamatrix)"
request "SDAMC#1#12345678##ADH42#RO1"
echo "Patient.par, the patient's complementary keys:"
awk 'NR > 1 && /^\[/ { exit } { print }' Patient.par | grep -a -E '^(Droits_AMC|Gestion|Mutuelle|Code_mutuelle|Identifiant_AMC|Garanties_effectives)=' |
  sed 's/^/    /' | iconv -f WINDOWS-1252 -t UTF-8
grep -a -q '^Mutuelle=12345678' Patient.par || { echo "the complementary insurer is not in Patient.par"; exit 1; }

echo
echo "== calling program: close the module (launch letter Q)"
"$bin" Q 2>>module.log
wait $module
trap - EXIT
echo "== the module closed; Stop=$(cat Stop); its folder stays for inspection: $QUORVANE_HOME"
