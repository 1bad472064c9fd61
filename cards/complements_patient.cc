// complements_patient.cc - the commands that complete or correct the current
// patient; their forms are in formulaires_complements_patient.cc and the
// network scanner's exchange in scanner_amc.cc.
//
// Map:
//   shared helpers (patient check, dates, the beneficiary's block)
//   the complementary body's source: reading, validation, the 2D code
//   the edit of the images (49), the marks of group 113
//   the swap of the edited images with "Patient.par"
//   48 and 948 (AMO), 49 (AMC), 949 and 849 (2D code), 51, 52, 952
#include "cards/complements_patient.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "cards/dates_carte.h"
#include "cards/droits.h"
#include "cards/formulaires_complements_patient.h"
#include "cards/image_vitale.h"
#include "cards/images.h"
#include "cards/insc.h"
#include "cards/patient.h"
#include "cards/scanner_amc.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dispatch/catalogue.h"
#include "dispatch/cycle.h"
#include "dispatch/retour.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/transaction.h"
#include "platform/ui.h"
#include "sesam/groupes.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The titles of the message boxes; each command passes its own to Erreur or RefusAMC, so a change
// here only changes what the user sees above the message.
constexpr std::string_view kTitreAMO = "Saisie des données AMO"_w;
constexpr std::string_view kTitreServiceAMO = "Saisie des données Service AMO"_w;
constexpr std::string_view kTitreAMC = "Saisie des données AMC"_w;
constexpr std::string_view kTitreNaissance = "Correction de la date de naissance";
constexpr std::string_view kTitreAnonymisation = "Anonymisation d'un patient";
constexpr std::string_view kTitreNonPris = "Champs de données AMC non pris en compte"_w;
constexpr std::string_view kTitreInvalide = "Champ de donnée AMC invalide"_w;
constexpr std::string_view kTitreIncoherent = "Erreur de saisie AMC";

// Only the ASCII digits count; other digit characters fail.
bool EstChiffre(char c) {
  return c >= '0' && c <= '9';
}
// An empty text is not "only digits", so any caller that accepts an empty value must test for it
// first, as Conforme does for Forme::Chiffres.
bool QueDesChiffres(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), EstChiffre);
}
// Rejects the control bytes below 0x20 and DEL; the cast to unsigned char lets bytes above 0x7F,
// such as those of accented letters, pass. An empty text passes.
bool Imprimable(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}
// Letters, digits, blanks and ". - _ /": what an identifier of an AMC may hold.
bool Licite(std::string_view s) {
  // An empty text passes, so ControlerAMC tests for an empty AMC number on its own; accented
  // letters and other punctuation fail.
  return std::all_of(s.begin(), s.end(), [](char c) {
    return EstChiffre(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' ||
           c == '.' || c == '-' || c == '_' || c == '/';
  });
}
// Trims only spaces, not tabs or line ends: "  12 " gives "12", and a text of blanks alone gives
// an empty string.
std::string SansBlancs(std::string_view s) {
  std::size_t d = s.find_first_not_of(' ');
  if (d == std::string_view::npos) return {};
  std::size_t f = s.find_last_not_of(' ');
  return std::string(s.substr(d, f - d + 1));
}

// Every error of this file goes through here: a box with no message number, an OK button and the
// error icon.
void Erreur(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

// True when the program was started by a calling program, as the mode bit kModeAppelant shows.
bool Appelant() {
  return (g_interaction.modeSsv & kModeAppelant) != 0;
}

// The beneficiary's rank is 1-based everywhere in this file; an unset or nonsensical value below 1
// falls back to the first beneficiary.
int Rang() {
  int r = Lire(kBeneficiaireRang);
  return r < 1 ? 1 : r;
}

// The refusal of every command but 50 and 51 without a patient.
bool PatientDefini(std::string_view titre) {
  // A patient counts as defined as soon as the Vitale images are in memory.
  if (ImagesVitalePresentes()) return true;
  AfficherStatut("Il faut lire la carte Vitale");
  Erreur("Carte Vitale non lue", titre);
  return false;
}

// Twelve characters of a date field: YYYYMMDD then "0000".
std::string Date12(long aaaammjj) {
  // 20240131 gives "202401310000"; zero or a negative value gives an empty text, so the field is
  // written empty. The number is not padded, so it must already have eight digits.
  if (aaaammjj <= 0) return {};
  return std::to_string(aaaammjj) + "0000";
}

// ---- The beneficiary's block of the rights image ----------------------------------------

struct Bloc {
  std::size_t debut = 0, fin = 0;  // its group 104, the next 104 or the end
};

// False when the rank has no group of its own in the image (PositionGroupe then gives an offset at
// or past the end); the end of the block is the start of rank + 1.
bool BlocDe(std::string_view t, int rang, Bloc* b) {
  b->debut = PositionGroupe(t, kGroupeVitaleBeneficiaire, rang);
  if (b->debut >= t.size()) return false;
  b->fin = PositionGroupe(t, kGroupeVitaleBeneficiaire, rang + 1);
  return true;
}

// The offset of the first group |ident| of the block after its 104, or npos.
std::size_t GroupeDuBloc(std::string_view t, const Bloc& b, uint16_t ident) {
  // The block's own first group is read only to step over it; the walk then follows each group's
  // |suivant| until the block's end or the first group that cannot be read, and returns the first
  // match only.
  GroupeLu g;
  if (!LireGroupe(t, b.debut, &g)) return std::string_view::npos;
  for (std::size_t pos = g.suivant; pos < b.fin && LireGroupe(t, pos, &g); pos = g.suivant)
    if (g.ident == ident) return pos;
  return std::string_view::npos;
}

// Where a missing group |ident| goes: before the block's first group of a
// higher number, else at the block's end.
std::size_t PlaceDansBloc(std::string_view t, const Bloc& b, uint16_t ident) {
  // Relies on the groups of a block being in rising order of number: inserting 112 into a block
  // holding 107, 109 and 113 returns the offset of 113.
  GroupeLu g;
  if (!LireGroupe(t, b.debut, &g)) return b.fin;
  for (std::size_t pos = g.suivant; pos < b.fin && LireGroupe(t, pos, &g); pos = g.suivant)
    if (g.ident > ident) return pos;
  return b.fin;
}

// The data of each field in order, so element 0 is field 1; the walk stops at the first field that
// cannot be read, and an unreadable group gives an empty vector.
std::vector<std::string> ChampsDe(std::string_view t, std::size_t pos) {
  std::vector<std::string> v;
  GroupeLu g;
  if (!LireGroupe(t, pos, &g)) return v;
  ChampLu c;
  for (std::size_t p = g.champs; p < g.suivant && LireChamp(t, p, g.suivant, &c); p = c.suivant)
    v.emplace_back(t.substr(c.donnees, c.longueur));
  return v;
}

// A missing field and an empty one both give an empty string; callers such as the change marks of
// AppliquerAMC cannot tell them apart.
std::string ChampBloc(std::string_view t, int rang, uint16_t ident, int n) {
  std::string_view d;
  return Droits_Champ(rang, t, ident, n, &d) ? std::string(d) : std::string();
}

// Removes every group |ident| of the beneficiary's block.
void RetirerGroupes(TamponSsv* t, int rang, uint16_t ident) {
  // The block is looked up again on each pass because erasing a group shifts every later offset;
  // the loop ends when no group |ident| is left.
  for (;;) {
    Bloc b;
    if (!BlocDe(t->octets, rang, &b)) return;
    std::size_t pos = GroupeDuBloc(t->octets, b, ident);
    GroupeLu g;
    if (pos == std::string_view::npos || !LireGroupe(t->octets, pos, &g)) return;
    // Erases the whole group, from its header up to the next group.
    t->octets.erase(pos, g.suivant - pos);
  }
}

// Writes the fields |valeurs| (number -> data) into the block's group
// |ident|, created with at least |champs| fields when missing; its other
// fields are kept. False when it does not fit (the copy is then dropped).
bool EcrireGroupe(TamponSsv* t, int rang, uint16_t ident, int champs,
                  const std::map<int, std::string>& valeurs) {
  // The group is read, erased and rebuilt at the same offset, so the fields it held survive only
  // through |v|.
  Bloc b;
  if (!BlocDe(t->octets, rang, &b)) return false;
  std::size_t pos = GroupeDuBloc(t->octets, b, ident);
  std::vector<std::string> v;
  if (pos != std::string_view::npos) {
    v = ChampsDe(t->octets, pos);
    GroupeLu g;
    if (!LireGroupe(t->octets, pos, &g)) return false;
    t->octets.erase(pos, g.suivant - pos);
  } else {
    // A new group is placed so that the block keeps its rising order of numbers.
    pos = PlaceDansBloc(t->octets, b, ident);
  }
  // The field count is the largest of the existing count, |champs| and the highest key of
  // |valeurs|: 4 existing fields, champs 6 and keys up to 10 give 10 fields.
  std::size_t n = std::max(v.size(), static_cast<std::size_t>(champs));
  if (!valeurs.empty()) n = std::max(n, static_cast<std::size_t>(valeurs.rbegin()->first));
  v.resize(n);
  // Keys are 1-based field numbers; an empty value in |valeurs| replaces what the old group held,
  // so it clears that field.
  for (const auto& [k, d] : valeurs) v[static_cast<std::size_t>(k - 1)] = d;
  // A failure here leaves the group erased in |t|; callers then drop the whole copy rather than
  // use it.
  if (InsererGroupeA(*t, pos, ident, static_cast<int>(n)) != Edition::Faite) return false;
  // Empty fields are left as InsererGroupeA created them; only non-empty data is written.
  for (std::size_t k = 0; k < n; ++k)
    if (!v[k].empty() && DefinirChampA(*t, pos, static_cast<int>(k + 1), v[k]) != Edition::Faite)
      return false;
  return true;
}

// A field of the card image's group |ident| of the beneficiary; a card
// image without that field keeps its shape. False only when it does not fit.
bool EcrireCarte(TamponSsv* carte, uint16_t ident, int occurrence, int n, std::string_view v) {
  // Edition::Absente counts as success so that a card image lacking the group or the field is left
  // as it is.
  Edition e = DefinirChamp(*carte, ident, occurrence, n, v);
  return e == Edition::Faite || e == Edition::Absente;
}

// ---- The swap --------------------------------------------------------------------------------

// Puts the edited copies in place and rewrites "Patient.par" and the
// patient's settings; when the writer fails, the images, "Patient.par" and
// the settings file are put back as they were. |ajout| runs between the swap
// and the writer, inside the same undo (the AMC's "Formule_0").
bool RemplacerImages(TamponSsv droits, TamponSsv carte, const std::function<bool()>& ajout = {}) {
  // Both files are read before anything changes, so their bytes can be put back by the undo.
  const std::string patient = CheminInterface("Patient.par");
  const std::string cfg = FichierConfig();
  std::string avantPatient, avantCfg;
  const bool patientExistait = plat::lireFichier(patient, &avantPatient);
  const bool cfgExistait = plat::lireFichier(cfg, &avantCfg);
  // Called for each file the undo could not restore; the failure is traced and the undo goes on.
  plat::TransactionFichiers tx([](const std::string& chemin, const std::string& err) {
    Tracer(plat::chaine("\nFichier non restauré : "_w) + chemin + " (" + err + ")");
  });
  // A "Patient.par" that did not exist is noted as a creation, so the undo removes the one the
  // writer makes.
  if (patientExistait)
    tx.noterRemplacement(patient, avantPatient);
  else
    tx.noterCreation(patient);
  // Only a settings file that already existed is noted for the undo.
  if (cfgExistait) tx.noterRemplacement(cfg, avantCfg);

  // The edited images go into g_cartes before EcrirePatient runs, and the old ones are kept for
  // the way back.
  TamponSsv ancienDroits = std::exchange(g_cartes.droitsVitale, std::move(droits));
  TamponSsv ancienneCarte = std::exchange(g_cartes.carteVitale, std::move(carte));
  std::string cle;
  // The patient writer clears section "AMC" of the settings: |ajout| comes after.
  if (!EcrirePatient(&cle) || (ajout && !ajout())) {
    // On failure the images in memory are put back first, then the files, then the profile cache
    // is emptied since the files changed beneath it.
    g_cartes.droitsVitale = std::move(ancienDroits);
    g_cartes.carteVitale = std::move(ancienneCarte);
    tx.annuler();
    plat::viderCacheProfils();
    return false;
  }
  // Only on full success is the transaction committed; |ajout| has run by then.
  tx.valider();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The complementary body's source
// ---------------------------------------------------------------------------

namespace {

// One entry per key of section "AMC"; the table's order is also the order of the lines
// TexteSourceAMC writes.
struct CleSource {
  std::string_view cle;  // accented spelling (the unaccented one is derived)
  std::string SourceAMC::*valeur;
};

const CleSource kClesSource[] = {
    {"Gestion", &SourceAMC::gestion},
    {"Attestation", &SourceAMC::attestation},
    {"Type_convention", &SourceAMC::typeConvention},
    {"Critère_secondaire"_w, &SourceAMC::critereSecondaire},
    {"Mutuelle", &SourceAMC::mutuelle},
    {"Identifiant_AMC", &SourceAMC::identifiantAMC},
    {"Garanties_effectives", &SourceAMC::garanties},
    {"Organisme", &SourceAMC::organisme},
    {"Adhérent"_w, &SourceAMC::adherent},
    {"Idassuré"_w, &SourceAMC::idassure},
    {"Type_contrat", &SourceAMC::typeContrat},
    {"PEC", &SourceAMC::pec},
    {"Traitement", &SourceAMC::traitement},
    {"Aiguillage_STS", &SourceAMC::aiguillage},
    {"Routage", &SourceAMC::routage},
    {"Identifiant_hote", &SourceAMC::hote},
    {"Domaine", &SourceAMC::domaine},
    {"Date1", &SourceAMC::date1},
    {"Date2", &SourceAMC::date2},
    {"Nature_support", &SourceAMC::natureSupport},
    {"Formules_STS", &SourceAMC::formulesSTS},
    {"Formule", &SourceAMC::formule},
};

}  // namespace

// Each key is looked up first without accents, then with them; a key missing under both spellings
// reads as empty.
SourceAMC AnalyserSourceAMC(std::string_view octets) {
  const plat::DocumentProfil doc = plat::DocumentProfil::analyser(octets);
  SourceAMC s;
  auto lire = [&doc](std::string_view cle) {
    const std::string sans = Graphier(cle, Graphie::SansAccents);
    if (const std::string* v = doc.valeur("AMC", sans)) return *v;
    if (const std::string* v = doc.valeur("AMC", cle)) return *v;
    return std::string();
  };
  for (const CleSource& c : kClesSource) s.*c.valeur = lire(c.cle);
  // "Hote" is read only when "Identifiant_hote" gave nothing.
  if (s.hote.empty()) s.hote = lire("Hote");
  // "RO" is the default only when the key is absent; a "Type_convention" present with an empty
  // value stays empty.
  if (s.typeConvention.empty() && !doc.valeur("AMC", "Type_convention")) s.typeConvention = "RO";
  return s;
}

// Keys are written unaccented and values on one line; an empty value writes no line, so reading
// the text back with AnalyserSourceAMC applies its defaults to it.
std::string TexteSourceAMC(const SourceAMC& s) {
  std::string t = "[AMC]\r\n";
  for (const CleSource& c : kClesSource) {
    const std::string& v = s.*c.valeur;
    if (!v.empty()) t += Graphier(c.cle, Graphie::SansAccents) + "=" + SurUneLigne(v) + "\r\n";
  }
  return t;
}

// Any other text, the empty one included, gives 0, which ValiderSaisieAMC takes as an invalid
// management.
char GestionAMC(std::string_view g) {
  if (g == "U" || g == "u" || g == "Unique") return 'U';
  if (g == "S" || g == "s" || g == "Séparée"_w || g == "Separee") return 'S';
  return 0;
}

namespace {

// The widths of the form's fields, which a caller's value may not pass.
constexpr std::size_t kConventionMax = 3;
// As kConventionMax: the longest value the form's field takes, checked by Conforme through
// kReglesSaisie.
constexpr std::size_t kCritereMax = 10;
constexpr std::size_t kMutuelleMax = 10;
constexpr std::size_t kGarantiesMax = 8;
constexpr std::size_t kOrganismeMax = 10;
constexpr std::size_t kAdherentMax = 16;
constexpr std::size_t kIdassureMax = 16;
constexpr std::size_t kTypeContratMax = 2;
constexpr std::size_t kPECMax = 20;
constexpr std::size_t kTraitementMax = 2;
constexpr std::size_t kAiguillageMax = 1;
constexpr std::size_t kRoutageMax = 2;
constexpr std::size_t kHoteMax = 3;
constexpr std::size_t kDomaineMax = 64;
constexpr std::size_t kFormulesMax = 256;

// A YYYYMMDD text that is a day of the calendar.
bool DateReelle(std::string_view d) {
  // Only eight ASCII digits go on to the calendar check, so std::stol cannot fail here.
  if (d.size() != 8 || !QueDesChiffres(d)) return false;
  const long n = std::stol(std::string(d));
  // 20240229 splits into year 2024, month 2 and day 29.
  const long a = n / 10000, m = n / 100 % 100, j = n % 100;
  // February holds 29 here; the leap-year rule below rejects the 29th in other years.
  static const int kJours[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || j < 1 || j > kJours[m - 1]) return false;
  // Day 29 of February passes when the year is divisible by 4 but not 100, or by 400: 2000 passes,
  // 1900 does not.
  return m != 2 || j < 29 || (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
}

// How Conforme checks a value once its length and printability pass.
enum class Forme { Texte, Chiffres, Date, OuiNon };

// One rule of ValiderSaisieAMC: the member to check, the message given when it fails, its largest
// length and its form.
struct RegleSaisie {
  std::string SourceAMC::*valeur;
  std::string_view message;
  std::size_t max;
  Forme forme;
};

constexpr std::string_view kSaisieCritere = "Erreur de saisie Critère secondaire"_w;
constexpr std::string_view kSaisieAdherent = "Erreur de saisie Adhérent"_w;
constexpr std::string_view kSaisieIdassure = "Erreur de saisie Idassuré"_w;

// The first failing rule in this order gives the message; dates may hold up to 10 characters
// before DateAaaammjj turns them into YYYYMMDD.
const RegleSaisie kReglesSaisie[] = {
    {&SourceAMC::attestation, "Erreur de saisie Attestation", 1, Forme::OuiNon},
    {&SourceAMC::typeConvention, "Erreur de saisie Type convention", kConventionMax, Forme::Texte},
    {&SourceAMC::critereSecondaire, kSaisieCritere, kCritereMax, Forme::Texte},
    {&SourceAMC::mutuelle, "Erreur de saisie Numéro de mutuelle"_w, kMutuelleMax, Forme::Texte},
    {&SourceAMC::garanties, "Erreur de saisie Garanties effectives", kGarantiesMax, Forme::Texte},
    {&SourceAMC::organisme, "Erreur de saisie Organisme", kOrganismeMax, Forme::Texte},
    {&SourceAMC::adherent, kSaisieAdherent, kAdherentMax, Forme::Texte},
    {&SourceAMC::idassure, kSaisieIdassure, kIdassureMax, Forme::Texte},
    {&SourceAMC::typeContrat, "Erreur de saisie Type contrat", kTypeContratMax, Forme::Chiffres},
    {&SourceAMC::pec, "Erreur de saisie PEC", kPECMax, Forme::Texte},
    {&SourceAMC::traitement, "Erreur de saisie Traitement", kTraitementMax, Forme::Chiffres},
    {&SourceAMC::aiguillage, "Erreur de saisie Aiguillage STS", kAiguillageMax, Forme::Texte},
    {&SourceAMC::routage, "Erreur de saisie Routage", kRoutageMax, Forme::Texte},
    {&SourceAMC::hote, "Erreur de saisie Hote", kHoteMax, Forme::Texte},
    {&SourceAMC::domaine, "Erreur de saisie Domaine", kDomaineMax, Forme::Texte},
    {&SourceAMC::date1, "Erreur de saisie Date1", 10, Forme::Date},
    {&SourceAMC::date2, "Erreur de saisie Date2", 10, Forme::Date},
};

// Length and printability are checked first, for every form; an empty value then passes each form.
bool Conforme(std::string_view v, std::size_t max, Forme f) {
  if (v.size() > max || !Imprimable(v)) return false;
  switch (f) {
    case Forme::Texte:
      return true;
    case Forme::Chiffres:
      return v.empty() || QueDesChiffres(v);
    case Forme::Date:
      // The converted date must be a real day; a text DateAaaammjj cannot turn into eight digits
      // fails.
      return v.empty() || DateReelle(DateAaaammjj(v));
    case Forme::OuiNon:
      return v.empty() || v == "O" || v == "N" || v == "o" || v == "n";
  }
  // Reached only for a value outside the enumeration.
  return false;
}

// The fallback lists, used when the reference table file is missing or holds no code.
const std::vector<std::string> kIndicMUT = {"00", "01", "02", "62", "71"};
const std::vector<std::string> kIndicAMC = {"00", "12", "13", "22", "23", "32",
                                            "33", "60", "62", "63", "72", "73"};

// The match must be exact, so "1" does not match "01".
bool DansListe(const std::vector<std::string>& l, std::string_view v) {
  return std::find(l.begin(), l.end(), v) != l.end();
}

}  // namespace

// Reads "<work dir>/Tables/<table>.tab"; a missing file gives an empty list, which
// IndicateursTraitement replaces with its fallback.
std::vector<std::string> CodesTableReference(std::string_view table) {
  std::vector<std::string> codes;
  std::string texte;
  if (!plat::lireFichier(RepertoireTravail("Tables") + "/" + std::string(table) + ".tab", &texte))
    return codes;
  std::size_t p = 0;
  while (p < texte.size()) {
    std::size_t f = texte.find('\n', p);
    if (f == std::string::npos) f = texte.size();
    std::string ligne = texte.substr(p, f - p);
    // Steps past the newline; past the last line this ends the loop.
    p = f + 1;
    // The code is what comes before the first comma, trimmed of spaces; lines starting with ';'
    // are skipped, and so is a code still holding '\r', as a CRLF line with no comma does.
    std::string code = SansBlancs(ligne.substr(0, ligne.find(',')));
    if (!code.empty() && code[0] != ';' && code.find('\r') == std::string::npos)
      codes.push_back(code);
  }
  return codes;
}

// Single management uses table IndicMUT, separate management IndicAMC.
std::vector<std::string> IndicateursTraitement(bool unique) {
  std::vector<std::string> t = CodesTableReference(unique ? "IndicMUT" : "IndicAMC");
  return t.empty() ? (unique ? kIndicMUT : kIndicAMC) : t;
}

// Returns the first failure's message, or an empty string when every check passes; GestionAMC is
// checked before the table rules.
std::string ValiderSaisieAMC(const SourceAMC& s) {
  if (GestionAMC(s.gestion) == 0) return "Erreur de saisie Gestion";
  for (const RegleSaisie& r : kReglesSaisie)
    if (!Conforme(s.*r.valeur, r.max, r.forme)) return std::string(r.message);
  // Nature of support takes at most one character, each list of formulas at most kFormulesMax.
  if (s.natureSupport.size() > 1 || !Imprimable(s.natureSupport) ||
      s.formulesSTS.size() > kFormulesMax || !Imprimable(s.formulesSTS) ||
      s.formule.size() > kFormulesMax || !Imprimable(s.formule))
    return "Erreur de saisie";
  return {};
}

namespace {

// "Numéro mutuelle" of 10 characters whose ninth is "-" or a blank: its
// first 8 characters, and its tenth for 112.6.
std::string Mutuelle8(std::string_view m, std::string* dixieme = nullptr) {
  // "12345678-9" gives "12345678" and a tenth character "9"; any other shape is returned whole and
  // |dixieme| is left untouched.
  if (m.size() == 10 && (m[8] == '-' || m[8] == ' ')) {
    if (dixieme) *dixieme = std::string(1, m[9]);
    return std::string(m.substr(0, 8));
  }
  return std::string(m);
}

std::string NumeroAMC(const SourceAMC& s) {
  // The Organisme field wins over Identifiant_AMC when both are set.
  return SansBlancs(s.organisme.empty() ? s.identifiantAMC : s.organisme);
}

}  // namespace

// Coherence checks after ValiderSaisieAMC; any management other than 'U' is handled as separate
// here, and the first failure's message is returned.
std::string ControlerAMC(const SourceAMC& s, const std::vector<std::string>& indicateurs) {
  const bool unique = GestionAMC(s.gestion) == 'U';
  const std::string mutuelle = SansBlancs(s.mutuelle);
  const std::string amc = NumeroAMC(s);
  if (unique && mutuelle.empty())
    return plat::chaine("Champ Numéro de mutuelle non valorisé en gestion unique"_w);
  // The Part's own spelling, kept as the calling programs know it.
  if (!unique && !mutuelle.empty())
    return plat::chaine("Champ Nunéro de mutuelle valorisé à tort en gestion séparée"_w);
  if (unique) {
    // The mutuelle number is already trimmed; after Mutuelle8 it must be eight digits, so
    // "1234567" or "1234567A" is refused.
    std::string m = Mutuelle8(mutuelle);
    if (m.size() != 8 || !QueDesChiffres(m))
      return plat::chaine("Erreur de saisie Numéro de mutuelle (8 chiffres requis)"_w);
  }
  if (!unique && amc.empty())
    return plat::chaine("Champ Numéro AMC non valorisé en gestion séparée"_w);
  // An empty AMC number passes Licite, so in single management it is allowed.
  if (!Licite(amc)) return plat::chaine("Erreur de saisie Numéro AMC - caractères illicites "_w);
  if (!unique && !s.garanties.empty())
    return plat::chaine("Champ Garanties valorisé à tort en gestion séparée"_w);
  // Garanties, when given, are exactly eight letters each "O" or "N", such as "OOOOOONN".
  if (!s.garanties.empty() &&
      (s.garanties.size() != 8 || s.garanties.find_first_not_of("ON") != std::string::npos))
    return "Champ Garanties incorrect";
  if (!Licite(s.idassure))
    return plat::chaine("Erreur de saisie Numéro id. de l'assuré AMC - caractères illicites "_w);
  if (!Licite(s.pec)) return plat::chaine("Erreur de saisie PEC - caractères illicites "_w);
  // In single management a code outside the table is written empty.
  if (!s.traitement.empty() && !unique && !DansListe(indicateurs, s.traitement))
    return "Champ Indicateur de traitement invalide";
  if (unique && !s.routage.empty())
    return plat::chaine("Champ Routage valorisé à tort en gestion unique"_w);
  if (!Licite(s.routage)) return plat::chaine("Erreur de saisie Routage - caractères illicites "_w);
  if (unique && !s.hote.empty())
    return plat::chaine("Champ Identifiant d'hôte valorisé à tort en gestion unique"_w);
  if (!Licite(s.hote))
    return plat::chaine("Erreur de saisie Identifiant d'hôte - caractères illicites "_w);
  if (unique && !s.domaine.empty())
    return plat::chaine("Champ Domaine valorisé à tort en gestion unique"_w);
  // Type contrat, when given, must be digits only.
  if (!s.typeContrat.empty() && !QueDesChiffres(s.typeContrat))
    return "Le type de contrat est incorrect";
  return {};
}

// ---------------------------------------------------------------------------
// The 2D code
// ---------------------------------------------------------------------------

IssueDatamatrix DecoderDatamatrixAMC(std::string_view code, std::string_view dateJJMMAA,
                                     SourceAMC* s) {
  *s = SourceAMC{};
  // Everything from the first '/' on is dropped before the split.
  code = code.substr(0, code.find('/'));
  std::vector<std::string_view> f;
  // Splits on '#': "AMC#1#X" gives "AMC", "1" and "X"; an empty code gives one empty field, so
  // f[0] exists whatever the input.
  for (std::size_t p = 0;;) {
    std::size_t k = code.find('#', p);
    f.push_back(code.substr(p, k == std::string_view::npos ? std::string_view::npos : k - p));
    if (k == std::string_view::npos) break;
    p = k + 1;
  }
  // A code that does not start with field "AMC" is not an AMC code at all; other faults give
  // Erreur.
  if (f[0] != "AMC") return IssueDatamatrix::PasAMC;
  // The second field must be "1" and the third, the organism, must not be empty.
  if (f.size() < 3 || f[1] != "1" || f[2].empty()) return IssueDatamatrix::Erreur;
  for (std::string_view v : f)
    if (!Imprimable(v)) return IssueDatamatrix::Erreur;
  s->organisme = s->identifiantAMC = std::string(f[2]);
  s->gestion = "S";
  s->typeConvention.clear();
  if (f.size() > 3 && !f[3].empty()) s->critereSecondaire = std::string(f[3]);
  // A fifth field longer than 8 characters is the assured's identifier, else the member's number.
  if (f.size() > 4 && !f[4].empty()) (f[4].size() > 8 ? s->idassure : s->adherent) = f[4];
  // A sixth field of at least three characters gives the convention type from its first two; "RO"
  // means single management, with the mutuelle number taken from the first 8 characters of the
  // organism.
  if (f.size() > 5 && f[5].size() >= 3) {
    s->typeConvention = std::string(f[5].substr(0, 2));
    if (s->typeConvention == "RO") {
      s->gestion = "U";
      s->mutuelle = std::string(f[2].substr(0, 8));
    }
  }
  // Both dates of the period are the date passed in.
  s->date1 = s->date2 = std::string(dateJJMMAA);
  return IssueDatamatrix::AMC;
}

// ---------------------------------------------------------------------------
// The edit of the images (49) and the marks
// ---------------------------------------------------------------------------

bool AppliquerAMC(const SourceAMC& s, int rang, bool deCarte, std::string_view aujourdhui,
                  TamponSsv* droits, TamponSsv* carte, bool* effaceRUF) {
  *effaceRUF = false;
  // Everything the change marks need is read before the edits below change the image.
  const bool unique = GestionAMC(s.gestion) == 'U';
  const std::string& t = droits->octets;
  Bloc b;
  if (!BlocDe(t, rang, &b)) return false;
  const bool avait107 = GroupeDuBloc(t, b, kGroupeVitaleAMCUnique) != std::string_view::npos;
  const bool avait109 = GroupeDuBloc(t, b, kGroupeVitaleAMCSeparee) != std::string_view::npos;
  const std::string ancienId = Droits_IdentifiantAMC(rang, t);
  // The old end comes from group 109's field 6 when that group exists, else from the period
  // group's field 2; it is compared with the new end for mark "D".
  const std::string ancienneFin = avait109 ? ChampBloc(t, rang, kGroupeVitaleAMCSeparee, 6)
                                           : ChampBloc(t, rang, kGroupeVitalePeriodeAMC, 2);
  // The old support kind decides field 1 of the service group below; the aid status is carried
  // over into its field 3.
  const std::string ancienSupport = ChampBloc(t, rang, kGroupeVitaleService, 1);
  const std::string statutAide = ChampBloc(t, rang, kGroupeVitaleService, 3);

  const std::string debut = DateAaaammjj(s.date1), fin = DateAaaammjj(s.date2);
  // Dates become twelve characters by appending "0000"; an empty date stays empty.
  const std::string debut12 = debut.empty() ? "" : debut + "0000";
  const std::string fin12 = fin.empty() ? "" : fin + "0000";
  const std::vector<std::string> indicateurs = IndicateursTraitement(unique);
  // A treatment code outside the table for this management is written empty.
  std::string traitement = DansListe(indicateurs, s.traitement) ? s.traitement : "";
  std::string contrat;
  // A positive number keeps two digits: "5" gives "05", "123" gives "23"; "0" or an empty type
  // gives an empty field.
  if (QueDesChiffres(s.typeContrat) && std::stol(s.typeContrat) > 0) {
    char c[8];
    std::snprintf(c, sizeof c, "%02ld", std::stol(s.typeContrat) % 100);
    contrat = c;
  }
  const bool attestation = s.attestation == "O" || s.attestation == "o";
  const std::string amc = NumeroAMC(s);
  std::string nouvelId, dixieme;
  // The service group's first fields: 2 for an attestation, else 0; the aid status; the assured's
  // identifier; the contract type.
  std::map<int, std::string> v112 = {
      {1, attestation ? "2" : "0"}, {3, statutAide}, {4, s.idassure}, {5, contrat}};
  // Single management removes the separate-management group and the STS group before writing its
  // own.
  if (unique) {
    RetirerGroupes(droits, rang, kGroupeVitaleAMCSeparee);
    RetirerGroupes(droits, rang, kGroupeVitaleSTS);
    nouvelId = Mutuelle8(SansBlancs(s.mutuelle), &dixieme);
    // Empty garanties are written "OOOOOONN"; field 4 is "7" only when an AMC number is given.
    if (!EcrireGroupe(droits, rang, kGroupeVitaleAMCUnique, 6,
                      {{1, nouvelId},
                       {2, s.garanties.empty() ? "OOOOOONN" : s.garanties},
                       {3, traitement},
                       {4, amc.empty() ? "" : "7"},
                       {5, amc},
                       {6, s.aiguillage}}) ||
        !EcrireGroupe(droits, rang, kGroupeVitalePeriodeAMC, 2, {{1, debut12}, {2, fin12}}))
      return false;
    // Only in single management do the member's number and the mutuelle's tenth character go into
    // the service group.
    v112[7] = s.adherent;
    if (!dixieme.empty()) v112[6] = dixieme;
  } else {
    // Removing a single-management group in separate management is what sets |effaceRUF| for the
    // caller's warning.
    if (avait107) {
      *effaceRUF = true;
      RetirerGroupes(droits, rang, kGroupeVitaleAMCUnique);
    }
    nouvelId = amc;
    std::string convention;
    // The convention is "2" for a type of under three characters, else "1", then the type, or two
    // blanks when it is empty, then the secondary criterion: "RO" with "ABC" gives "2ROABC", an
    // empty type with "X" gives "2  X".
    if (!s.typeConvention.empty() || !s.critereSecondaire.empty()) {
      convention = s.typeConvention.size() < 3 ? "2" : "1";
      convention += s.typeConvention.empty() ? "  " : s.typeConvention;
      convention += s.critereSecondaire;
    }
    if (!EcrireGroupe(droits, rang, kGroupeVitaleAMCSeparee, 12,
                      {{1, amc},
                       {2, convention},
                       {3, s.adherent},
                       {4, traitement},
                       {5, debut12},
                       {6, fin12},
                       {7, s.routage},
                       {8, s.hote},
                       {9, s.domaine},
                       {10, s.aiguillage}}))
      return false;
  }
  // The change mark: a new body, another one, or only another end.
  const std::string nouvelleFin = fin12;
  // "A" when the block had no AMC identifier and now has one, "M" when the identifier changed, "D"
  // when only the end date did; otherwise field 2 is not set.
  if (ancienId.empty() && !nouvelId.empty())
    v112[2] = "A";
  else if (nouvelId != ancienId)
    v112[2] = "M";
  else if (nouvelleFin != ancienneFin)
    v112[2] = "D";
  // Complementary data that came from the card: the support is of kind 4.
  if ((deCarte && (avait107 || avait109)) || ancienSupport == "4" || ancienSupport == "5" ||
      ancienSupport == "6")
    v112[1] = ancienSupport == "5" || ancienSupport == "6" ? ancienSupport : "4";
  // A nature of support given by the source overrides every rule above.
  if (!s.natureSupport.empty()) v112[1] = s.natureSupport;
  // The service group has at least 7 fields in single management and 6 in separate; a refusal of
  // the AMO writes "D" into field 2 of the coverage group.
  if (!EcrireGroupe(droits, rang, kGroupeVitaleService, unique ? 7 : 6, v112) ||
      !EcrireGroupe(droits, rang, kGroupeVitalePriseEnCharge, 2,
                    {{1, s.pec}, {2, s.refusAMO ? "D" : ""}}))
    return false;
  // The STS group is written only when formulas are given; single management removed it above.
  if (!s.formulesSTS.empty() &&
      !EcrireGroupe(droits, rang, kGroupeVitaleSTS, 1, {{1, s.formulesSTS}}))
    return false;

  // The card image follows: fields 11 to 13 of the beneficiary's group 5.
  const long ref = std::atol(std::string(aujourdhui).c_str());
  // Cover is "O" only in single management when the new period holds today.
  const bool couvre = unique && PeriodeCouvre(NombreChamp(debut), NombreChamp(fin), ref);
  // In separate management fields 11 and 13 of the card image are emptied.
  return EcrireCarte(carte, kGroupeCarteBeneficiaire, rang, 11, unique ? nouvelId : "") &&
         EcrireCarte(carte, kGroupeCarteBeneficiaire, rang, 12, couvre ? "O" : "N") &&
         EcrireCarte(carte, kGroupeCarteBeneficiaire, rang, 13,
                     unique ? (s.garanties.empty() ? "OOOOOONN" : s.garanties) : "");
}

// Marks 1, 2 and 3 write "A", "M" and "S" into the field of the same number; AppliquerAMO uses 1
// for an ALD, 2 for a shortened end and EcrireService uses 3.
bool MarquerModification(TamponSsv* droits, int rang, int marque) {
  static const char* const kMarques[] = {"A", "M", "S"};
  if (marque < 1 || marque > 3) return false;
  // Group 113 goes at the end of the block: just before the next beneficiary.
  Bloc b;
  if (!BlocDe(droits->octets, rang, &b)) return false;
  // A missing group is created with three empty fields at the block's end, then only the mark's
  // field is set.
  std::size_t pos = GroupeDuBloc(droits->octets, b, kGroupeVitaleModifications);
  if (pos == std::string_view::npos) {
    pos = b.fin;
    if (InsererGroupeA(*droits, pos, kGroupeVitaleModifications, 3) != Edition::Faite) return false;
  }
  return DefinirChampA(*droits, pos, marque, kMarques[marque - 1]) == Edition::Faite;
}

// ---------------------------------------------------------------------------
// AMO periods and the service code (48, 948)
// ---------------------------------------------------------------------------

std::vector<PeriodeAMO> PeriodesAMO(std::string_view droits, int rang) {
  // Occurrences are counted within the beneficiary's block; one without field 4 is skipped, but
  // the numbers of the others stay those of the image.
  std::vector<PeriodeAMO> v;
  std::string_view bloc = Droits_Bloc(rang, droits);
  for (int occ = 1; GroupeExiste(bloc, kGroupeVitaleCouverture, occ); ++occ) {
    std::string_view d;
    if (!LireDonneesChamp(bloc, kGroupeVitaleCouverture, occ, 4, &d)) continue;
    PeriodeAMO p;
    p.occurrence = occ;
    p.code = NombreChamp(d);
    std::string_view x;
    if (LireDonneesChamp(bloc, kGroupeVitaleCouverture, occ, 1, &x))
      p.debut = NombreChamp(x.substr(0, 8));
    if (LireDonneesChamp(bloc, kGroupeVitaleCouverture, occ, 2, &x))
      p.fin = NombreChamp(x.substr(0, 8));
    if (LireDonneesChamp(bloc, kGroupeVitaleCouverture, occ, 3, &x))
      p.ald = x == "1" || x == "2" || x == "3";
    v.push_back(p);
  }
  return v;
}

// Gives 0 when field 15 is missing or when the period of fields 16 and 17 does not hold
// |reference|.
long CodeServiceAMO(std::string_view droits, int rang, long reference) {
  std::string_view c, d, f;
  if (!Droits_Champ(rang, droits, kGroupeVitaleBeneficiaire, 15, &c)) return 0;
  Droits_Champ(rang, droits, kGroupeVitaleBeneficiaire, 16, &d);
  Droits_Champ(rang, droits, kGroupeVitaleBeneficiaire, 17, &f);
  if (!PeriodeCouvre(NombreChamp(d.substr(0, 8)), NombreChamp(f.substr(0, 8)), reference)) return 0;
  return NombreChamp(c);
}

namespace {

// Field |n| of the |occ|-th group 106 of the block, by its offset in the image.
bool EcrireCouverture(TamponSsv* droits, int rang, int occ, int n, std::string_view v) {
  // The group is found within the block, so |occ| counts from the beneficiary's own groups; its
  // offset is then shifted back to the whole image.
  Bloc b;
  if (!BlocDe(droits->octets, rang, &b)) return false;
  std::string_view bloc(droits->octets.data() + b.debut, b.fin - b.debut);
  std::size_t pos = PositionGroupe(bloc, kGroupeVitaleCouverture, occ);
  if (pos >= bloc.size()) return false;
  return DefinirChampA(*droits, b.debut + pos, n, v) == Edition::Faite;
}

// Writes the new code into field 15 and today plus "0000" into field 17, then sets mark "S"; field
// 16 is left as it is.
bool EcrireService(TamponSsv* droits, int rang, long service, std::string_view aujourdhui) {
  Bloc b;
  if (!BlocDe(droits->octets, rang, &b)) return false;
  return DefinirChampA(*droits, b.debut, 15, std::to_string(service)) == Edition::Faite &&
         DefinirChampA(*droits, b.debut, 17, std::string(aujourdhui) + "0000") == Edition::Faite &&
         MarquerModification(droits, rang, 3);
}

}  // namespace

bool AppliquerAMO(TamponSsv* droits, int rang, const std::vector<PeriodeAMO>& saisies, long service,
                  std::string_view aujourdhui) {
  // Entries are paired with the stored periods by position; any entry past the shorter list is
  // ignored.
  const std::vector<PeriodeAMO> stockees = PeriodesAMO(droits->octets, rang);
  bool finEcrite = false;
  for (std::size_t i = 0; i < saisies.size() && i < stockees.size(); ++i) {
    const PeriodeAMO& s = saisies[i];
    const PeriodeAMO& a = stockees[i];
    // A changed start is written only once a shortened maternity end has been written on an
    // earlier period.
    if (finEcrite && s.debut != a.debut &&
        !EcrireCouverture(droits, rang, a.occurrence, 1, Date12(s.debut)))
      return false;
    // An ALD can only be set from the form, never cleared.
    if (s.ald && !a.ald) {
      if (!EcrireCouverture(droits, rang, a.occurrence, 3, "1") ||
          !MarquerModification(droits, rang, 1))
        return false;
    }
    // Only a maternity period may be shortened, never lengthened.
    const bool raccourcie = s.fin != 0 && (a.fin == 0 || s.fin < a.fin);
    if (a.code % 1000 == 103 && raccourcie) {
      if (!EcrireCouverture(droits, rang, a.occurrence, 2, Date12(s.fin)) ||
          !MarquerModification(droits, rang, 2))
        return false;
      finEcrite = true;
    }
  }
  // A negative |service| leaves the service code alone.
  return service < 0 || EcrireService(droits, rang, service, aujourdhui);
}

std::string NirAnonyme(std::string_view caisse, std::string* cle) {
  // The last three characters of the trimmed fund code, padded with zeros on the left: "12" gives
  // "012", "01234" gives "234", and an empty code "000".
  std::string c = SansBlancs(caisse);
  if (c.size() > 3) c = c.substr(c.size() - 3);
  c.insert(0, 3 - c.size(), '0');
  std::string nir = "2555555" + c + "042";
  char k[8];
  // The key is the two-digit result of CleModulo97 for the thirteen characters built above.
  std::snprintf(k, sizeof k, "%02ld", CleModulo97(nir));
  *cle = k;
  return nir;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

namespace {

void TracerDroits(std::string_view titre) {
  // snprintf cuts a title too long for the 96-byte buffer.
  char t[96];
  std::snprintf(t, sizeof t, "\n%s (taille = %u)", std::string(titre).c_str(),
                static_cast<unsigned>(g_cartes.droitsVitale.octets.size()));
  Tracer(t);
  Tracer(TexteDump(g_cartes.droitsVitale.octets, false));
}

// The end of 49: result letter "S" for a caller.
void TerminerAMC() {
  // The bit is cleared first, so it goes even when the answer is not sent; with an error pending
  // no "S" is returned.
  g_interaction.modeSsv &= ~kBitAMC;
  if (g_interaction.erreurEnAttente) return;
  SSV_Retour('S', "");
}

}  // namespace

void CommandeDonneesAMO(plat::HWND, int) {
  if (!PatientDefini(kTitreAMO)) return;
  const int rang = Rang();
  // The service code counts only when its period holds the rights' reference date.
  const long ref = Droits_DateReference();
  std::vector<PeriodeAMO> periodes = PeriodesAMO(g_cartes.droitsVitale.octets, rang);
  const long service = CodeServiceAMO(g_cartes.droitsVitale.octets, rang, ref);
  long choisi = service;
  if (!FormulaireAMO(&periodes, &choisi)) return;
  // Edits work on a copy, so a failure leaves g_cartes as it was.
  TamponSsv droits = g_cartes.droitsVitale;
  // The chosen code is passed only when it differs from the stored one; -1 leaves the service
  // alone.
  if (!AppliquerAMO(&droits, rang, periodes, choisi != service ? choisi : -1, DateDuJour())) {
    Erreur("Erreur de saisie", kTitreAMO);
    return;
  }
  // When nothing changed no file is written.
  if (droits.octets == g_cartes.droitsVitale.octets) return;
  if (!RemplacerImages(std::move(droits), g_cartes.carteVitale)) return;
  TracerDroits("Donnees_Beneficiaire_AMO");
}

void CommandeServiceAMO(plat::HWND, int) {
  if (!PatientDefini(kTitreServiceAMO)) return;
  const int rang = Rang();
  const long service = CodeServiceAMO(g_cartes.droitsVitale.octets, rang, Droits_DateReference());
  long choisi = service;
  if (!FormulaireServiceAMO(&choisi)) return;
  if (choisi == service) return;  // the same code writes nothing
  TamponSsv droits = g_cartes.droitsVitale;
  // An empty list of periods, so only the service code is written.
  if (!AppliquerAMO(&droits, rang, {}, choisi, DateDuJour())) {
    Erreur("Erreur de saisie", kTitreServiceAMO);
    return;
  }
  if (!RemplacerImages(std::move(droits), g_cartes.carteVitale)) return;
  TracerDroits("Donnees_Beneficiaire_AMO");
}

namespace {

constexpr std::string_view kDecodage = "Erreur de décodage de la chaîne datamatrix AMC"_w;
constexpr std::string_view kTitreDecodage = "Interprétation de datamatrix AMC"_w;
constexpr std::string_view kConserve =
    "Le fichier AMC.par est conservé : le support AMC a été refusé, corrigez-le puis relancez"_w;

// The caller's file: "AMC.par", else "CVActes.par" (their XML forms first).
// Empty when neither is there.
std::string FichierAppelantAMC() {
  // Each name's XML form is imported first; an import failure is only traced, and the first name
  // whose file exists wins.
  for (std::string_view nom : {"AMC.par", "CVActes.par"}) {
    std::string chemin = CheminInterface(nom);
    std::string err;
    if (!ImporterEntreeXml(chemin, &err)) Tracer("\n" + err);
    if (plat::existeFichier(chemin)) return chemin;
  }
  return {};
}

// A refusal of 49: with a caller's file the file is kept and the report says why.
void RefusAMC(std::string_view message, std::string_view titre, const std::string& fichier) {
  // The file itself is not touched here; CommandeDonneesAMC deletes it only on success.
  Erreur(message, titre);
  if (!fichier.empty())
    EnregistrerSignalement(kConserve, "Définition du support AMC interrompue"_w,
                           plat::MB_ICONINFORMATION, false);
}

}  // namespace

void CommandeDonneesAMC(plat::HWND, int) {
  if (!PatientDefini(kTitreAMC)) return;
  // A parameter starting with 'H' or 'M' skips the form; 'D' carries a 2D code.
  std::string parametre = g_interaction.parametre;
  bool avecFormulaire = parametre.empty() || (parametre[0] != 'H' && parametre[0] != 'M');
  bool decode = false;
  if (!parametre.empty() && parametre[0] == 'D') {
    std::string code = parametre.substr(1);
    // "D" alone starts an acquisition: the handheld reader when no scanner host is set, else the
    // network scanner.
    if (code.empty()) {
      EnvoyerCommande(Lire(kScannerHost).empty() ? kCmdDatamatrixDouchette : kCmdDatamatrixScanner);
      return;
    }
    SourceAMC d;
    if (DecoderDatamatrixAMC(code, DateCourte(DateDuJour()), &d) != IssueDatamatrix::AMC) {
      AfficherStatut("Erreur de décodage datamatrix AMC"_w);
      Erreur(kDecodage, kTitreDecodage);
      return;
    }
    // The decoded source is written as "AMC.par", then read back below like a caller's file.
    std::string amc = CheminInterface("AMC.par");
    std::string err;
    if (!plat::remplacerFichier(amc, TexteSourceAMC(d), &err)) {
      Erreur(err, kTitreDecodage);
      return;
    }
    avecFormulaire = false;
    decode = true;
  }

  // The source: a caller's file (or one the panel dropped or recalled, with
  // letter S's bit), else the settings.
  const bool depose = (g_interaction.modeSsv & kBitAMC) != 0;
  // Files are read only for a caller, a decoded code or the bit set; otherwise the source is the
  // settings file.
  std::string fichier = Appelant() || decode || depose ? FichierAppelantAMC() : std::string();
  std::string octets;
  // A read failure gives an empty source, so every key reads empty.
  if (!plat::lireFichier(fichier.empty() ? FichierConfig() : fichier, &octets)) octets.clear();
  SourceAMC s = AnalyserSourceAMC(octets);
  // Only with the form is a missing management taken from the rights image.
  if (GestionAMC(s.gestion) == 0 && avecFormulaire)
    s.gestion = Droits_TypeGestion(Rang(), g_cartes.droitsVitale.octets) == 'S' ? "S" : "U";

  // Format faults get title kTitreInvalide, coherence faults kTitreIncoherent; an empty message
  // means the source passes both.
  auto controler = [](const SourceAMC& v, std::string* titre) {
    std::string m = ValiderSaisieAMC(v);
    if (!m.empty()) {
      *titre = plat::chaine(kTitreInvalide);
      return m;
    }
    *titre = std::string(kTitreIncoherent);
    return ControlerAMC(v, IndicateursTraitement(GestionAMC(v.gestion) == 'U'));
  };
  if (avecFormulaire) {
    // Leaving the form without confirming ends the command with no change.
    if (!FormulaireAMC(&s, controler)) return;
  } else {
    std::string titre;
    std::string m = controler(s, &titre);
    if (!m.empty()) {
      RefusAMC(m, titre, fichier);
      return;
    }
  }

  const int rang = Rang();
  TamponSsv droits = g_cartes.droitsVitale, carte = g_cartes.carteVitale;
  bool effaceRUF = false;
  // Both images are edited as copies, and nothing is written when AppliquerAMC fails.
  if (!AppliquerAMC(s, rang, g_cartes.vitaleDeCarte, DateDuJour(), &droits, &carte, &effaceRUF)) {
    RefusAMC("Erreur de saisie", kTitreNonPris, fichier);
    return;
  }
  // Of a caller's file only "Formule" reaches the settings.
  auto formule = [&]() {
    // Nothing to write counts as success; the key is written only for a caller's file with a
    // formula.
    if (fichier.empty() || s.formule.empty()) return true;
    if (EcrireCle("AMC", "Formule_0", s.formule)) return true;
    return false;
  };
  // |formule| runs after the patient writer, inside the same undo.
  if (!RemplacerImages(std::move(droits), std::move(carte), formule)) {
    RefusAMC("Erreur de saisie", kTitreNonPris, fichier);
    return;
  }
  // The warning is recorded only once the swap succeeded.
  if (effaceRUF)
    EnregistrerSignalement(
        "La prise en compte de ce support efface les données AMC de la carte (zone RUF)"_w,
        "Avertissement dans la constitution d'un flux AMC", plat::MB_ICONWARNING, true);
  std::string err;
  // The caller's file goes only after success; failing to delete it is traced, not reported.
  if (!fichier.empty() && !plat::supprimerFichier(fichier, &err)) Tracer("\n" + err);
  TracerDroits("Donnees_Beneficiaire_AMC");
  TerminerAMC();
}

void CommandeDatamatrixDouchette(plat::HWND, int) {
  if (!PatientDefini(kTitreAMC)) return;
  std::string code;
  if (!FormulaireDouchette(&code)) return;
  // An empty code, or the reader's prompt left as it was, is refused.
  if (code.empty() || code == kInviteDouchette) {
    Erreur("Erreur de saisie", kTitreNonPris);
    return;
  }
  // The code reaches CommandeDonneesAMC through the parameter, with the prefix "D".
  g_interaction.parametre = "D" + code;
  CommandeDonneesAMC(0, kCmdCvAmc);
}

void CommandeDatamatrixScanner(plat::HWND, int) {
  if (!PatientDefini(kTitreAMC)) return;
  AfficherStatut("Acquistion scanner datamatrix AMC en cours...");
  std::string texte;
  ParametresScanner p{Lire(kScannerHost), Lire(kScannerPort), Lire(kScannerTimeout)};
  if (!AcquerirDatamatrix(p, &texte)) {
    AfficherStatut("Abandon de l'acquisition");
    return;
  }
  g_interaction.parametre = "D" + texte;
  CommandeDonneesAMC(0, kCmdCvAmc);
  // The hint is shown only when 49 ended with no error pending.
  if (!g_interaction.erreurEnAttente)
    AfficherStatut("Support AMC importé pour un patient, créez les actes puis la FSE..."_w);
}

void CommandeAdressePatient(plat::HWND, int) {
  std::string entete;
  if (ImagesVitalePresentes()) {
    std::vector<Beneficiaire> b = BeneficiairesCarte(g_cartes.carteVitale.octets);
    // The rank is 1-based; a rank past the card's beneficiaries leaves the header empty.
    std::size_t r = static_cast<std::size_t>(Rang());
    if (r <= b.size()) entete = "Patient : " + b[r - 1].nom + " " + b[r - 1].prenom;
  }
  // Reads one character more than kAdresseMax.
  std::string adresse = LireCleNommee(kSectionBeneficiaire, "Adresse", kAdresseMax + 1);
  if (!FormulaireAdresse(entete, &adresse)) return;
  // An empty address removes the key.
  if (!EcrireCle(kSectionBeneficiaire, "Adresse",
                 adresse.empty() ? std::nullopt : std::optional<std::string_view>(adresse)))
    Erreur("Erreur d'écriture de l'adresse"_w, "Définir une adresse patient"_w);
}

void CommandeCorrigerNaissance(plat::HWND, int) {
  if (!PatientDefini(kTitreNaissance)) return;
  const int rang = Rang();
  const std::string& im = g_cartes.droitsVitale.octets;
  const int age = Droits_Age(rang, im);
  // Only an adult whose age lies between 101 and 116 may have the date changed.
  if (Droits_Enfant(rang, im) || age <= 100 || age >= 117) {
    Erreur("Impossible de modifier la date dans ce cas", kTitreNaissance);
    return;
  }
  // The first eight characters of field 12, the date as YYYYMMDD.
  const std::string ancienne = ChampBloc(im, rang, kGroupeVitaleBeneficiaire, 12).substr(0, 8);
  // Adding 1000000 to YYYYMMDD adds one hundred years: 19100315 gives 20100315.
  const long nouvelle = NombreChamp(ancienne) + 1000000;
  std::string q = "Voulez-vous modifier la date : " + DateLongue(ancienne) +
                  " en : " + DateLongue(std::to_string(nouvelle)) + " ?";
  bool oui = false;
  PoserQuestion(q, "Date de naissance bénéficiaire peut-être erronée"_w,
                plat::MB_YESNO | plat::MB_ICONWARNING, true, &oui);
  if (!oui) return;
  TamponSsv droits = g_cartes.droitsVitale, carte = g_cartes.carteVitale;
  Bloc b;
  // Both images get the same twelve-character date; any failure leaves g_cartes unchanged.
  if (!BlocDe(droits.octets, rang, &b) ||
      DefinirChampA(droits, b.debut, 12, Date12(nouvelle)) != Edition::Faite ||
      !EcrireCarte(&carte, kGroupeCarteBeneficiaire, rang, 5, Date12(nouvelle))) {
    Erreur("Erreur de saisie", kTitreNaissance);
    return;
  }
  if (!RemplacerImages(std::move(droits), std::move(carte))) return;
  TracerDroits("Donnees_Beneficiaire");
}

void CommandeAnonymiser(plat::HWND, int) {
  if (!PatientDefini(kTitreAnonymisation)) return;
  const int rang = Rang();
  // The NIR can be replaced only when Droits_Enfant holds for the rank.
  if (!Droits_Enfant(rang, g_cartes.droitsVitale.octets)) {
    Erreur("Impossible de banaliser le NIR  dans ce cas", kTitreAnonymisation);
    return;
  }
  std::string_view caisse;
  // When field 11 is missing the view stays empty and the fund code becomes "000".
  Droits_Champ(rang, g_cartes.droitsVitale.octets, kGroupeVitaleAssure, 11, &caisse);
  std::string cle;
  const std::string nir = NirAnonyme(caisse, &cle);
  TamponSsv droits = g_cartes.droitsVitale, carte = g_cartes.carteVitale;
  // Fields 8 and 9 of the rights image and fields 2 and 3 of the card image take the same NIR and
  // key.
  if (DefinirChamp(droits, kGroupeVitaleAssure, 1, 8, nir) != Edition::Faite ||
      DefinirChamp(droits, kGroupeVitaleAssure, 1, 9, cle) != Edition::Faite ||
      !EcrireCarte(&carte, kGroupeCarteAssure, 1, 2, nir) ||
      !EcrireCarte(&carte, kGroupeCarteAssure, 1, 3, cle)) {
    Erreur("Erreur de saisie", kTitreAnonymisation);
    return;
  }
  if (!RemplacerImages(std::move(droits), std::move(carte))) return;
  TracerDroits("Donnees_Beneficiaire");
}

// Maps each command number to its function for the dispatcher.
std::vector<LigneCommande> CommandesComplementsPatient() {
  return {
      {kCmdDonneesAMO, CommandeDonneesAMO},
      {kCmdServiceAMO, CommandeServiceAMO},
      {kCmdCvAmc, CommandeDonneesAMC},
      {kCmdDatamatrixDouchette, CommandeDatamatrixDouchette},
      {kCmdDatamatrixScanner, CommandeDatamatrixScanner},
      {kCmdAdressePatient, CommandeAdressePatient},
      {kCmdCorrigerNaissance, CommandeCorrigerNaissance},
      {kCmdAnonymiser, CommandeAnonymiser},
  };
}

}  // namespace qv
