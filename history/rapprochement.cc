// rapprochement.cc - manual matching of a payment entry with an invoice.
#include "history/rapprochement.h"

#include <algorithm>
#include <vector>

#include "invoicing/cache.h"
#include "invoicing/montants.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/verrou.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "teletrans/noemie.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Section of the invoice descriptor that holds the payment lists written by Ajouter and the totals
// read for RestesFacture.
constexpr std::string_view kTarif = "Tarification";
// Written as both the refusal code and the refusal label of each payment that a matching adds.
constexpr std::string_view kNeantRappro = "Néant"_w;
// The invoice's list of the payment entries matched with it by hand.
constexpr std::string_view kCleRapprochement = "Rapprochement";

// Gives an empty string when the key is missing, so callers never test for null; an empty value
// and a missing key look the same.
std::string Val(const plat::DocumentProfil& d, std::string_view s, std::string_view k) {
  const std::string* v = d.valeur(s, k);
  return v ? *v : std::string();
}

// Splits on '+' and keeps empty items: "a+b" gives {"a","b"}, "a++b" gives {"a","","b"}, and an
// empty text gives no item at all rather than one empty item.
std::vector<std::string> Liste(std::string_view t) {
  std::vector<std::string> r;
  if (t.empty()) return r;
  std::size_t d = 0;
  for (;;) {
    const std::size_t f = t.find('+', d);
    r.emplace_back(t.substr(d, f == std::string_view::npos ? std::string_view::npos : f - d));
    if (f == std::string_view::npos) return r;
    d = f + 1;
  }
}

// Rebuilds the '+'-joined text that Liste splits, so a list that is read, changed and joined keeps
// its other items as they were.
std::string Joindre(const std::vector<std::string>& v) {
  std::string r;
  for (const std::string& s : v) r += (r.empty() ? "" : "+") + s;
  return r;
}

// Appends one item to a '+' list of the Tarification section, with no separator when the list was
// empty or absent: "AO" then "AC" gives "AO+AC".
bool Ajouter(plat::DocumentProfil& d, std::string_view cle, std::string_view valeur,
             std::string* err) {
  std::string l = Val(d, kTarif, cle);
  if (!l.empty()) l += "+";
  l += valeur;
  return d.ecrire(kTarif, cle, l, err);
}

std::string CheminHip(std::string_view dossier, std::string_view section) {
  return CheminDansDossier(dossier, "File" + std::string(section) + ".hip");
}

// Whether an entry still waits for its invoice.
bool NonRapprochee(std::string_view entree) {
  // Rapprocher overwrites these nine characters with the invoice number, so the entry no longer
  // passes this test afterwards.
  return entree.starts_with("000000000") || entree.starts_with("_________");
}

}  // namespace

bool LireEntreePaiement(std::string_view dossierReception, std::string_view section,
                        std::string_view filtre, std::size_t k, EntreePaiementLue* e) {
  std::string octets;
  // k counts from 1, so 0 never names an entry; an unreadable history file also gives false, as
  // does a k past the last matching entry.
  if (k == 0 || !plat::lireFichier(CheminHip(dossierReception, section), &octets)) return false;
  const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  const std::vector<std::string> liste = Liste(Val(d, section, "Liste"));
  std::size_t vus = 0;
  for (std::size_t i = 0; i < liste.size(); ++i) {
    if (!filtre.empty() && !liste[i].starts_with(filtre)) continue;
    // vus counts only the entries that pass the filter, so k=2 with filter "12" is the second
    // entry beginning with "12", while rang keeps its index in the whole Liste.
    if (++vus != k) continue;
    *e = EntreePaiementLue{};
    e->section = std::string(section);
    e->rang = i;
    e->entree = liste[i];
    e->date = Val(d, section, "Date");
    e->info = Val(d, section, "Info");
    // Status and amounts: "S a.aa S b.bb"; the first amount is the
    // compulsory part, the last the complementary one.
    std::vector<int64_t> montants;
    // Amounts follow the eleventh character; each space-separated word that contains '.' and is
    // accepted by LireMontant counts, so "S 12.50 S 3.00" gives 1250 and 300, and a lone amount
    // fills amo only.
    const std::string reste = liste[i].size() > 11 ? liste[i].substr(11) : std::string();
    std::size_t p = 0;
    while (p < reste.size()) {
      const std::size_t f = std::min(reste.find(' ', p), reste.size());
      int64_t c = 0;
      const std::string mot = reste.substr(p, f - p);
      if (mot.find('.') != std::string::npos && LireMontant(mot, &c)) montants.push_back(c);
      p = f + 1;
    }
    if (!montants.empty()) e->amo = montants.front();
    if (montants.size() >= 2) e->amc = montants.back();
    return true;
  }
  return false;
}

IssueRapprochement Rapprocher(std::string_view dossierReception, const EntreePaiementLue& e,
                              std::string_view dossierFactures, std::string_view numero,
                              std::string* err) {
  // Nothing to pay: refused before any lock is taken or any file is touched.
  if (e.amo == 0 && e.amc == 0) return IssueRapprochement::Rien;
  const std::string n(numero);
  if (!NumeroFactureValide(n)) return IssueRapprochement::FactureAbsente;
  VerrouDossier verrouFactures, verrouReception;
  // The invoices' folder is locked first, then the payments' folder; either failure gives Echec
  // with *err set.
  if (!verrouFactures.prendre(dossierFactures, err) ||
      !verrouReception.prendre(dossierReception, err))
    return IssueRapprochement::Echec;

  // The entry as it stands now, under the lock.
  const std::string hip = CheminHip(dossierReception, e.section);
  std::string octets;
  if (!plat::lireFichier(hip, &octets, err)) return IssueRapprochement::Echec;
  plat::DocumentProfil h = plat::DocumentProfil::analyser(octets);
  std::vector<std::string> liste = Liste(Val(h, e.section, "Liste"));
  // The entry is read again under the lock; if it moved or changed since LireEntreePaiement read
  // it, nothing is written.
  if (e.rang >= liste.size() || liste[e.rang] != e.entree) return IssueRapprochement::Rien;
  if (!NonRapprochee(liste[e.rang])) return IssueRapprochement::DejaRapproche;

  const std::string chemin = CheminDescripteur(dossierFactures, n, SorteHistorique::Facture);
  const std::string base = CheminDansDossier(dossierFactures, "File" + n);
  // Besides a readable descriptor, the invoice must have a sent FSE or DRE file.
  if (!plat::existeFichier(base + ".fs_") && !plat::existeFichier(base + ".dr_"))
    return IssueRapprochement::FactureAbsente;
  if (!plat::lireFichier(chemin, &octets, err)) return IssueRapprochement::FactureAbsente;
  plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  const bool dre = !Val(d, n, "RegroupDRE").empty();
  // A DRE invoice refuses an entry whose Info has a space as its third character when the entry
  // carries a complementary amount.
  if (dre && e.info.size() >= 3 && e.info[2] == ' ' && e.amc > 0)
    return IssueRapprochement::AmoSurDre;

  // The entry's name: section "A" at rang 4 gives "A-5". When the invoice already lists it, an
  // earlier run wrote the invoice, and only the history is finished below.
  const std::string id = e.section + "-" + std::to_string(e.rang + 1);
  const std::vector<std::string> faits = Liste(Val(d, n, kCleRapprochement));
  if (std::find(faits.begin(), faits.end(), id) == faits.end()) {
    // A YYYYMMDD date is shown as DD/MM/YY: "20240305" becomes "05/03/24"; a shorter date is kept
    // as it was read.
    const std::string date = e.date.size() >= 8 ? e.date.substr(6, 2) + "/" + e.date.substr(4, 2) +
                                                      "/" + e.date.substr(2, 2)
                                                : e.date;
    bool ok = true;
    // Appends two payments, AO with amo and AC with amc, each with its date and the Néant refusal
    // code and label, even when one amount is zero; through ok, the first failure stops the rest.
    for (const auto& [mode, montant] : {std::pair{"AO", e.amo}, std::pair{"AC", e.amc}})
      ok = ok && Ajouter(d, "Mode_paiement", mode, err) &&
           Ajouter(d, "Paiement", TexteMontant(montant), err) &&
           Ajouter(d, "Date_paiement", date, err) && Ajouter(d, "Code_refus", kNeantRappro, err) &&
           Ajouter(d, "Libelle_refus", kNeantRappro, err);
    // The remainders are computed after the new payments are appended, so they include this one.
    const Restes r =
        RestesFacture(Val(d, kTarif, "Total_AMO"),
                      Val(d, "Remboursement", "Tiers_payant_partie_obligatoire") == "O",
                      Val(d, kTarif, "Total_AMC"), Val(d, kTarif, "Total_assure"),
                      Val(d, kTarif, "Mode_paiement"), Val(d, kTarif, "Paiement"));
    const bool fse = !Val(d, n, "RegroupFSE").empty();
    // A split invoice flags each part whose remainder is zero; a single-part invoice flags
    // RetourFSE only when nothing at all remains.
    if (fse && dre) {
      if (r.obligatoire == 0) ok = ok && d.ecrire(n, "RetourFSE", "O", err);
      if (r.complementaire == 0) ok = ok && d.ecrire(n, "RetourDRE", "O", err);
    } else if (r.nul()) {
      ok = ok && d.ecrire(n, "RetourFSE", "O", err);
    }
    // The note replaces a former one; without one it is appended.
    std::string info = Val(d, n, "Info");
    std::size_t p = info.find('*');
    if (r.nul()) p = std::min(p, info.find('>'));
    // Cuts at the first '*' (or at the first '>' when it comes earlier and nothing remains), then
    // three bytes earlier still, the size of the separator appended next; with no marker, the note
    // is appended to the whole Info.
    if (p != std::string::npos) info.resize(p >= 3 ? p - 3 : 0);
    info += "\xFF\x81\x40" + NoteReste(r);
    ok = ok && d.ecrire(n, "Info", info, err) &&
         d.ecrire(n, kCleRapprochement, Joindre(faits) + (faits.empty() ? "" : "+") + id, err);
    // Any failed step leaves the invoice file as it was and returns Echec before the history is
    // changed.
    if (!ok || !plat::remplacerFichier(chemin, d.serialiser(), err))
      return IssueRapprochement::Echec;
    (void)CacheRemplacer(dossierFactures, n,
                         EntreeDuDossier(dossierFactures, n, SorteHistorique::Facture));
  }
  // The invoice number replaces the first nine characters, or the whole entry when it is shorter,
  // so NonRapprochee rejects the entry next time.
  liste[e.rang].replace(0, std::min<std::size_t>(9, liste[e.rang].size()), n);
  if (!h.ecrire(e.section, "Liste", Joindre(liste), err) ||
      !plat::remplacerFichier(hip, h.serialiser(), err))
    return IssueRapprochement::Echec;
  // The payment's cache entry is rebuilt with the list at the next opening.
  if (plat::existeFichier(CheminCache(dossierReception))) (void)CacheAbandonner(dossierReception);
  return IssueRapprochement::Fait;
}

}  // namespace qv
