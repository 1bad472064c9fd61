// numeros.cc - lot and file names, numbers, descriptors and counters.
#include "teletrans/numeros.h"

#include <algorithm>
#include <string>

#include "core/config.h"
#include "core/reglages.h"
#include "invoicing/noms_dossier.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "teletrans/commun.h"

namespace qv {

namespace {

// A three-digit value, or -1.
int Decimal3(std::string_view s) {
  // Rejects empty text, text longer than three characters and anything plat::queDesChiffres
  // refuses, so the loop below sees at most three digits and cannot overflow: "012" gives 12, ""
  // and "1A" give -1.
  if (s.empty() || s.size() > 3 || !plat::queDesChiffres(s)) return -1;
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The first of two spellings that is set (the unaccented one wins).
std::string PremierDefini(const ReglageTexte& a, const ReglageTexte& b) {
  // When both spellings are unset the result is "", which Decimal3 turns into -1 and ValeurLettres
  // into 0, so the callers in BornesLots and BornesFichiers fall back to their defaults.
  std::string v = Lire(a);
  return v.empty() ? Lire(b) : v;
}

std::string Trois(int v) {
  // Pads with zeros to three digits, so 7 gives "007"; TexteNumeroLot checks the range first, so
  // this never gets a value wider than three digits from there.
  return plat::formater("%03d", v);
}

}  // namespace

// ---- Numbers ------------------------------------------------------------------------------

bool NumeroLotValide(std::string_view n) {
  // The length is tested first, so "12" fails; a mixed text such as "A1B", or lower-case letters,
  // fails both all_of tests.
  if (n.size() != 3) return false;
  auto chiffre = [](char c) { return c >= '0' && c <= '9'; };
  auto lettre = [](char c) { return c >= 'A' && c <= 'Z'; };
  return std::all_of(n.begin(), n.end(), chiffre) || std::all_of(n.begin(), n.end(), lettre);
}

GenreLot GenreDuNumero(std::string_view n) {
  // Only the first character decides; the rest is not checked, and an empty or digit-first number
  // counts as FSE.
  return !n.empty() && n[0] >= 'A' && n[0] <= 'Z' ? GenreLot::DRE : GenreLot::FSE;
}

std::string PartieDuLot(std::string_view lot) {
  return GenreDuNumero(lot) == GenreLot::DRE ? "DRE" : "FSE";
}

std::string LettresLot(int v) {
  // Shifts to zero-based, then writes base 26 with 'A' as zero: 28 gives w = 27, so 27 / 676 = 0
  // ('A'), (27 % 676) / 26 = 1 ('B'), 27 % 26 = 1 ('B'), which is "ABB"; 17576 gives w = 17575 and
  // "ZZZ".
  if (v < 1 || v > kLotsDREMax) return {};
  const int w = v - 1;
  std::string s(3, 'A');
  s[0] = static_cast<char>('A' + w / 676);
  s[1] = static_cast<char>('A' + (w % 676) / 26);
  s[2] = static_cast<char>('A' + w % 26);
  return s;
}

int ValeurLettres(std::string_view s) {
  // Horner's rule in base 26, plus one: "ABB" gives (0 * 26 + 1) * 26 + 1 = 27, then 28. Since
  // every valid result is at least 1, the 0 returned here can only mean "not three capitals".
  if (s.size() != 3) return 0;
  int v = 0;
  for (char c : s) {
    if (c < 'A' || c > 'Z') return 0;
    v = v * 26 + (c - 'A');
  }
  return v + 1;
}

std::string TexteNumeroLot(GenreLot genre, int valeur) {
  if (genre == GenreLot::DRE) return LettresLot(valeur);
  // FSE accepts 0 to 999 here, so 0 becomes "000"; any value outside that range gives "".
  return valeur >= 0 && valeur <= kLotsFSEMax ? Trois(valeur) : std::string();
}

int ValeurNumeroLot(GenreLot genre, std::string_view numero) {
  if (genre == GenreLot::DRE) return ValeurLettres(numero);
  // A text that is not three digits gives -1 from Decimal3, which is clamped to 0, so both "000"
  // and invalid text return 0.
  return numero.size() == 3 ? std::max(Decimal3(numero), 0) : 0;
}

// ---- Names and paths ----------------------------------------------------------------------

std::string NomLot(std::string_view numero) {
  // The number is appended as it is, with no check here.
  return "File0" + std::string(numero);
}

std::string CheminLot(std::string_view dossier, std::string_view numero,
                      std::string_view extension) {
  return CheminDansDossier(dossier, NomLot(numero) + "." + std::string(extension));
}

std::string NomFichierTransmission(std::string_view type, std::string_view numero) {
  // Keeps only the first two characters of the type: "CT" and "012" give "CTER012". A shorter type
  // gives a name that NumeroDuFichier rejects, because it requires exactly seven characters.
  return std::string(type.substr(0, 2)) + "ER" + std::string(numero);
}

bool NumeroDuFichier(std::string_view nom, std::string* numero) {
  // Characters 0 and 1, the type, are not checked. *numero must not be null, and it is left
  // untouched when the function returns false.
  if (nom.size() != 7 || nom.substr(2, 2) != "ER" || !plat::queDesChiffres(nom.substr(4, 3)))
    return false;
  *numero = std::string(nom.substr(4, 3));
  return true;
}

std::string CheminDescripteurLot(std::string_view chemin, std::string_view extension) {
  std::string c(chemin);
  // Takes the last separator of either kind, so both '/' and '\' paths work.
  const std::size_t barre = c.find_last_of("/\\");
  const std::size_t point = c.rfind('.');
  // Strips the extension only when the last dot follows the last separator and at most three
  // characters come after it: "d/File0012.lot" becomes "d/File0012"; "a.b/File" and "x.lotx" are
  // kept whole, so the latter gives "x.lotx.hil".
  if (point != std::string::npos && (barre == std::string::npos || point > barre) &&
      c.size() - point <= 4)
    c.resize(point);
  std::string propre = c + "." + std::string(extension);
  // The lot's own descriptor is used unless kDescripteurGlobal is on and that file is missing.
  if (!Lire(kDescripteurGlobal) || plat::existeFichier(propre)) return propre;
  // With no separator the shared file goes in ".". extension.substr(1) drops the first character
  // ("hil" becomes "File.gil"), so the extension must not be empty, since substr(1) throws on an
  // empty string_view.
  const std::string dossier = barre == std::string::npos ? "." : c.substr(0, barre);
  return CheminDansDossier(dossier, "File.g" + std::string(extension.substr(1)));
}

// ---- Ranges -------------------------------------------------------------------------------

BornesNumeros BornesLots(GenreLot genre) {
  BornesNumeros b;
  if (genre == GenreLot::FSE) {
    int d = Decimal3(PremierDefini(kNumeroLotsFSEDebut, kNumeroLotsFSEDebutAccent));
    // A result below 1 covers both an unset or invalid start (-1) and "000" (0), so the start is
    // always at least 1.
    b.debut = d < 1 ? 1 : d;
    int f = Decimal3(PremierDefini(kNumeroLotsFSEFin, kNumeroLotsFSEFinAccent));
    b.fin = f < 1 ? kLotsFSEMax : f;
    // The end is first raised so the range spans at least 99 numbers, then capped: start 5 and end
    // 20 give 103; start 950 and end 960 give min(1048, 999) = 999. Because the start is never
    // above 999, the end is never below the start.
    b.fin = std::min(std::max(b.fin, b.debut + 98), kLotsFSEMax);
    return b;
  }
  int d = ValeurLettres(PremierDefini(kNumeroLotsDREDebut, kNumeroLotsDREDebutAccent));
  b.debut = d < 1 ? 1 : d;
  int f = ValeurLettres(PremierDefini(kNumeroLotsDREFin, kNumeroLotsDREFinAccent));
  b.fin = f < 1 ? kLotsDREMax : f;
  // The same rule in letters: start "AAA" (1) forces the end to at least 1757. The start is never
  // above 17576, so the end is never below it.
  b.fin = std::min(std::max(b.fin, b.debut + 1756), kLotsDREMax);
  return b;
}

BornesNumeros BornesFichiers() {
  BornesNumeros b;
  int d = Decimal3(PremierDefini(kNumeroB2Debut, kNumeroB2DebutAccent));
  b.debut = d < 1 ? 1 : d;
  int f = Decimal3(PremierDefini(kNumeroB2Fin, kNumeroB2FinAccent));
  // Same rules and limits as FSE lots, with kFichiersMax as the cap.
  b.fin = f < 1 ? kFichiersMax : f;
  b.fin = std::min(std::max(b.fin, b.debut + 98), kFichiersMax);
  return b;
}

int NumeroSuivant(int dernier, const BornesNumeros& b) {
  const int n = dernier + 1;
  // Wraps to the start both above the end and below the start. With {1, 999}, 999 gives 1, and a
  // counter at start - 1 (as DernierLot returns when unset) gives the start itself.
  return n < b.debut || n > b.fin ? b.debut : n;
}

// ---- Counters -----------------------------------------------------------------------------

namespace {

std::string_view CleLots(GenreLot g) {
  return g == GenreLot::FSE ? kCleCompteurLotsFSE : kCleCompteurLotsDRE;
}

std::string_view NomOmbre(GenreLot g) {
  return g == GenreLot::FSE ? kNomOmbreLotsFSE : kNomOmbreLotsDRE;
}

// The counter's value in |fichier| under the key or its other spellings.
std::optional<std::string> LireCompteurDans(std::string_view fichier,
                                            std::initializer_list<std::string_view> cles) {
  // Keys are tried in the order given, and the first non-empty value wins. An empty value counts
  // as missing, so an older spelling can still supply the counter.
  for (std::string_view cle : cles)
    if (auto v = plat::chercherProfil(fichier, kSectionCompteurs, cle); v && !v->empty()) return v;
  return std::nullopt;
}

// Always returns false, so callers can return its result directly; err may be null.
bool Signaler(std::string_view message, std::string_view detail, std::string* err) {
  SignalerIncident(message, detail, "numeros", __LINE__);
  if (err) *err = std::string(message) + " : " + std::string(detail);
  return false;
}

}  // namespace

int DernierLot(std::string_view dossierLots, GenreLot genre) {
  std::string fichier = CheminDansDossier(dossierLots, kNomCompteurLots);
  // Falls back to the configuration only when the counter file is absent, not when it lacks the
  // key.
  if (!plat::existeFichier(fichier)) fichier = FichierConfig();
  // The current key is tried before the older spellings, so once a commit has written it, it takes
  // precedence.
  std::optional<std::string> v =
      genre == GenreLot::FSE
          ? LireCompteurDans(
                fichier, {kCleCompteurLotsFSE, "Numéro_Lots"_w, "Numero_Lots", "Numéro_Lots_FSE"_w})
          : LireCompteurDans(fichier, {kCleCompteurLotsDRE, "Numéro_Lots_DRE"_w});
  const BornesNumeros b = BornesLots(genre);
  const int n = v ? ValeurNumeroLot(genre, *v) : 0;
  // An unset, unreadable or zero counter gives start - 1, so NumeroSuivant then yields the start.
  return n > 0 ? n : b.debut - 1;
}

int DernierFichier(std::string_view dossierFichiers) {
  auto v = LireCompteurDans(CheminDansDossier(dossierFichiers, kNomCompteurFichiers),
                            {kCleCompteurFichiers, "Numéro_B2"_w});
  // Unlike lots, there is no fallback to the configuration here; -1 and 0 both give start - 1.
  const int n = v ? Decimal3(*v) : -1;
  return n > 0 ? n : BornesFichiers().debut - 1;
}

std::string ContenuOmbre(GenreLot genre, std::string_view numero) {
  // There is no trailing line end. ValiderCompteurLot compares the shadow byte for byte against
  // this text, so changing the format changes that check too.
  return "[" + std::string(kSectionCompteurs) + "]\r\n" + std::string(CleLots(genre)) + "=" +
         std::string(numero);
}

bool ValiderCompteurLot(std::string_view dossierLots, GenreLot genre, std::string_view numero,
                        std::string* err) {
  const std::string fichier = CheminDansDossier(dossierLots, kNomCompteurLots);
  const std::string ombre = CheminDansDossier(dossierLots, NomOmbre(genre));
  std::string e;
  // The key file is written first. If it fails, || skips the shadow; if the shadow fails, the key
  // file already holds the new number. Either way the configuration copy is not written, and e is
  // passed out.
  if (!plat::ecrireProfil(fichier, kSectionCompteurs, CleLots(genre), numero, &e) ||
      !plat::remplacerFichier(ombre, ContenuOmbre(genre, numero), &e)) {
    if (err) *err = e;
    return false;
  }
  // A per-professional copy is written only when an identifier is set.
  const std::string id = Lire(kPSIdentifiant);
  if (!id.empty()) {
    const std::string cle = std::string(CleLots(genre)) + "_" + id;
    if (!EcrireCle(kSectionCompteurs, cle, numero))
      EcrireJournal("Paramètre non écrit"_w, cle);  // a copy only: the lot folder's file rules
  }
  // Without kVerifCompteur the commit succeeds without any read-back.
  if (!Lire(kVerifCompteur)) return true;
  const char* quoi = genre == GenreLot::FSE ? "FSE" : "DRE";
  // Read back by the key: the file holds both kinds, in any order.
  auto relu = plat::chercherProfil(fichier, kSectionCompteurs, CleLots(genre));
  if (!relu || *relu != numero)
    return Signaler(plat::formater("erreur ecr compteur lot de %s", quoi), numero, err);
  std::string octets;
  // An unreadable shadow counts as a mismatch.
  if (!plat::lireFichier(ombre, &octets) || octets != ContenuOmbre(genre, numero))
    return Signaler(plat::formater("erreur val compteur lot de %s", quoi), numero, err);
  return true;
}

bool ValiderCompteurFichier(std::string_view dossierFichiers, std::string_view numero,
                            std::string* err) {
  const std::string fichier = CheminDansDossier(dossierFichiers, kNomCompteurFichiers);
  std::string e;
  // Commits like ValiderCompteurLot, but with no shadow and no configuration copy.
  if (!plat::ecrireProfil(fichier, kSectionCompteurs, kCleCompteurFichiers, numero, &e)) {
    if (err) *err = e;
    return false;
  }
  if (!Lire(kVerifCompteur)) return true;
  auto relu = plat::chercherProfil(fichier, kSectionCompteurs, kCleCompteurFichiers);
  if (!relu || *relu != numero) return Signaler("erreur ecr compteur fichier", numero, err);
  return true;
}

// ---- Reuse --------------------------------------------------------------------------------

namespace {

// The value of |cle| in section |section| of the descriptor, "" when missing.
}  // namespace

std::string RefusReutilisationLot(std::string_view dossierLots, std::string_view numero) {
  // A .lot still present means the number's lot has not been formatted yet.
  if (plat::existeFichier(CheminLot(dossierLots, numero, "lot")))
    return std::string(kLotNonFormate);
  std::string octets;
  // With no readable descriptor, or no section named after the number, nothing blocks reuse.
  if (!plat::lireFichier(CheminDescripteurLot(CheminLot(dossierLots, numero, "lot"), "hil"),
                         &octets))
    return {};
  const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  if (!d.sectionExiste(numero)) return {};
  // A key counts as set when its value is not empty.
  const bool envoi = !ValeurDescripteur(d, numero, "Envoi").empty();
  const bool erreur = !ValeurDescripteur(d, numero, "Erreur").empty();
  // Not sent but grouped, with no error, means pending sending. Sent without an Erreur means no
  // acknowledgement yet. Every other combination, such as Erreur set, or neither sent nor grouped,
  // allows reuse.
  if (!envoi && !ValeurDescripteur(d, numero, "Regroup").empty() && !erreur)
    return std::string(kLotNonEnvoye);
  if (envoi && !erreur) return std::string(kLotSansArl);
  return {};
}

std::string RefusReutilisationFichier(std::string_view dossierFichiers,
                                      std::string_view dossierLots, std::string_view numero) {
  // The first two characters are wildcards, so a pending .b2 of any type blocks the number.
  if (!plat::listerFichiers(dossierFichiers, "??ER" + std::string(numero) + ".b2").empty())
    return std::string(kLotNonFormate);
  for (const std::string& nom :
       plat::listerFichiers(dossierFichiers, "??ER" + std::string(numero) + ".hib")) {
    std::string octets;
    // A descriptor that is unreadable, or that lacks the number's section, is skipped rather than
    // refused.
    if (!plat::lireFichier(CheminDansDossier(dossierFichiers, nom), &octets)) continue;
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
    if (!d.sectionExiste(numero)) continue;
    if (ValeurDescripteur(d, numero, "Envoi").empty()) return std::string(kLotNonEnvoye);
    // Sent: every lot it carried must have its acknowledgement.
    std::string liste = ValeurDescripteur(d, numero, "Liste");
    std::size_t debut = 0;
    // Splits on '+': "012+ABC" yields "012" then "ABC". An empty list or a trailing '+' yields an
    // empty piece, which NumeroLotValide rejects. The loop stops once debut passes size().
    while (debut <= liste.size()) {
      std::size_t fin = liste.find('+', debut);
      if (fin == std::string::npos) fin = liste.size();
      std::string lot = liste.substr(debut, fin - debut);
      debut = fin + 1;
      if (!NumeroLotValide(lot)) continue;
      std::string o;
      // A lot whose descriptor cannot be read is skipped, so it does not block the number.
      if (!plat::lireFichier(CheminDescripteurLot(CheminLot(dossierLots, lot, "lot"), "hil"), &o))
        continue;
      if (ValeurDescripteur(plat::DocumentProfil::analyser(o), lot, "Erreur").empty())
        return std::string(kLotSansArl);
    }
  }
  // No descriptor of this number blocks it.
  return {};
}

}  // namespace qv
