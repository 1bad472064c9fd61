// droits.cc - the beneficiary rights queries.
//
// Map: dates and numbers; blocks and fields; AMO and coverage; AMC; CMU-C,
// AME and ACS; the other queries; coverage-code classes; the CMU/AME function.
#include "cards/droits.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cards/images.h"
#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

// Holds only the AMC period texts left by the last Droits_AMC call, whatever rank and date it was
// asked for; Droits_DatesAMC reads them back.
EtatDroits g_droits;

// Value-initialising clears both period strings, so Droits_DatesAMC then returns two empty texts.
void ReinitialiserDroits() {
  g_droits = EtatDroits{};
}

namespace {

// A numeric field counts on at most this many characters (a date YYYYMMDD).
constexpr std::size_t kChiffresChampMax = 8;
// A two-digit year below this is in the 2000s.
constexpr int kPivotAnnee = 50;
// The child's age below which the special single-management case applies.
constexpr int kAgeEnfantMax = 16;

// ---- Dates and numbers ----------------------------------------------------------

long Nombre(std::string_view s) {
  // Every character is taken as a digit, so callers check with queDesChiffres first; an empty view
  // gives 0, and "0315" gives 315.
  long v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// DD/MM/YYYY of a YYYYMMDD number; empty for 0 (no date).
std::string DateAffichee(long date) {
  // Zero or negative means no date. Example: 20240315 prints day 15, month 3 and year 2024 as
  // "15/03/2024", each part zero-padded.
  if (date <= 0) return {};
  char texte[48];
  std::snprintf(texte, sizeof texte, "%2.2ld/%2.2ld/%4.4ld", date % 100, date / 100 % 100,
                date / 10000);
  return texte;
}

// ---- Blocks and fields ------------------------------------------------------------

// Field |numero| of the first group |groupe| of |zone|: true with its data.
bool ChampZone(std::string_view zone, uint16_t groupe, int numero, std::string_view* d) {
  *d = {};
  // Only occurrence 1 of the group is read; *d is cleared first, so a failed read leaves an empty
  // view.
  return LireDonneesChamp(zone, groupe, 1, numero, d) == 1;
}

// The field's data, empty when absent.
std::string_view Texte(std::string_view zone, uint16_t groupe, int numero) {
  std::string_view d;
  // The success flag is dropped, so an absent field and an empty one both give an empty view.
  ChampZone(zone, groupe, numero, &d);
  return d;
}

long NombreZone(std::string_view zone, uint16_t groupe, int numero) {
  // An absent, empty or non-digit field comes out as 0 through NombreChamp.
  return NombreChamp(Texte(zone, groupe, numero));
}

bool Existe(std::string_view zone, uint16_t groupe) {
  return GroupeExiste(zone, groupe, 1) == 1;
}

char Premier(std::string_view s) {
  // A 0 stands for an empty field, so comparisons with letters such as 'U', '2' or '6' fail when
  // the field is absent.
  return s.empty() ? 0 : s[0];
}

// The service code 104.15 counts for CMU-C in these values.
bool ServiceCMUC(long k) {
  // Code 11 is tested separately by Droits_ServiceTiersPayantAMO, and codes 12 to 14 by Droits_ACS
  // and Droits_AMC.
  return k == 1 || k == 2 || k == 3 || k == 10;
}

// The period of the service code (104.16, 104.17) covers |date|.
bool PeriodeServiceCouvre(std::string_view bloc, long date) {
  // Both bounds read 0 when absent, so a service code without period fields counts as open-ended;
  // a date of 0 still fails.
  return PeriodeCouvre(NombreZone(bloc, kGroupeVitaleBeneficiaire, 16),
                       NombreZone(bloc, kGroupeVitaleBeneficiaire, 17), date);
}

// The first group 106 of the block that covers |date| and has field |numero|
// non-empty.
bool CodeDeCouverture(int rang, std::string_view image, long date, int numero, std::string* code) {
  // Cleared first so that a false return always leaves *code empty.
  code->clear();
  std::string_view bloc = Droits_Bloc(rang, image);
  // Walks occurrences 1, 2, ... until one is missing; the first that covers the date and has the
  // field non-empty wins. Example: occurrence 1 covers the date but its field 4 is empty, so
  // occurrence 2 is tried.
  for (int occ = 1; GroupeExiste(bloc, kGroupeVitaleCouverture, occ); ++occ) {
    std::string_view debut, fin, d;
    LireDonneesChamp(bloc, kGroupeVitaleCouverture, occ, 1, &debut);
    LireDonneesChamp(bloc, kGroupeVitaleCouverture, occ, 2, &fin);
    if (!PeriodeCouvre(NombreChamp(debut), NombreChamp(fin), date)) continue;
    // A failed read or an empty value skips this occurrence instead of ending the search.
    if (!LireDonneesChamp(bloc, kGroupeVitaleCouverture, occ, numero, &d) || d.empty()) continue;
    code->assign(d);
    return true;
  }
  return false;
}

bool ChampDeGroupe(int rang, std::string_view image, uint16_t groupe, int n, std::string* texte) {
  texte->clear();
  std::string_view d;
  // Goes through Droits_Champ, so groups 101 and 103 come from the whole image and the others from
  // the beneficiary block; the data is copied into *texte.
  if (!Droits_Champ(rang, image, groupe, n, &d)) return false;
  texte->assign(d);
  return true;
}

// The treatment code of the classes A and B: 107.3, else 109.4, else 99.
long CodeTraitement(std::string_view bloc) {
  // Group 107 takes precedence over 109 when both exist; with neither, 99 is returned, which both
  // Droits_TraitementA and Droits_TraitementB accept.
  if (Existe(bloc, kGroupeVitaleAMCUnique)) return NombreZone(bloc, kGroupeVitaleAMCUnique, 3);
  if (Existe(bloc, kGroupeVitaleAMCSeparee)) return NombreZone(bloc, kGroupeVitaleAMCSeparee, 4);
  return 99;
}

// The régimes whose cards carry no validity date and whose single-management
// AMC is open without a period: 91 to 96, and three 99 centres.
bool RegimeSansValidite(std::string_view image) {
  std::string_view r, c, z;
  ChampZone(image, kGroupeVitaleAssure, 10, &r);
  ChampZone(image, kGroupeVitaleAssure, 11, &c);
  ChampZone(image, kGroupeVitaleAssure, 12, &z);
  // A non-digit régime, fund or centre rules the case out before the numeric tests, since
  // NombreChamp would turn it into 0.
  if (!plat::queDesChiffres(r) || !plat::queDesChiffres(c) || !plat::queDesChiffres(z))
    return false;
  long regime = NombreChamp(r), caisse = NombreChamp(c), centre = NombreChamp(z);
  // Example: régime 93 qualifies whatever the fund and centre; régime 99 needs centre 609, or
  // centre 613 with fund 281 or 441.
  if (regime >= 91 && regime <= 96) return true;
  if (regime != 99) return false;
  return centre == 609 || (centre == 613 && (caisse == 281 || caisse == 441));
}

// ---- Reference tables ------------------------------------------------------------

// Field 1 after the key of the first line of table |table| ("<table>.tab" of
// the tables directory; fields separated by "+" or ",") whose key is |cle|.
bool ChercherTable(std::string_view table, std::string_view cle, std::string* valeur) {
  std::string contenu;
  // A missing or unreadable table file means no line found, so ClasseCode falls back to its
  // built-in answer.
  if (!plat::lireFichier(CheminTravail("Tables", std::string(table) + ".tab"), &contenu))
    return false;
  std::size_t pos = 0;
  while (pos < contenu.size()) {
    std::size_t fin = contenu.find('\n', pos);
    // The last line may lack a newline; pos then moves past the end and the loop stops.
    if (fin == std::string::npos) fin = contenu.size();
    std::string_view ligne(contenu.data() + pos, fin - pos);
    pos = fin + 1;
    // Strips a carriage return so that lines ending in CRLF match the same keys.
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    std::size_t sep = ligne.find_first_of("+,");
    // The key is everything before the first "+" or ","; a line without either separator is
    // compared whole.
    if (ligne.substr(0, sep) != cle) continue;
    // A matching line with no separator gives an empty value, which ClasseCode treats as neither
    // "1" nor "0".
    if (sep == std::string_view::npos) {
      valeur->clear();
    } else {
      std::string_view reste = ligne.substr(sep + 1);
      // Only the first field after the key is kept. Example: the line "0401+1,note" looked up with
      // "0401" gives "1".
      valeur->assign(reste.substr(0, reste.find_first_of("+,")));
    }
    return true;
  }
  return false;
}

// |code| is an item of |liste| (items separated by "+", "," or "-").
bool DansListe(std::string_view liste, std::string_view code) {
  std::size_t pos = 0;
  // The <= lets the item after the last separator be compared. Example: "0103-0107" with code
  // "0107": item "0103" fails, pos becomes 5, item "0107" matches.
  while (pos <= liste.size()) {
    std::size_t fin = liste.find_first_of("+,-", pos);
    if (fin == std::string_view::npos) fin = liste.size();
    if (liste.substr(pos, fin - pos) == code) return true;
    pos = fin + 1;
  }
  return false;
}

// The built-in answer, unless the table has a line for the code saying "1" or "0".
bool ClasseCode(std::string_view table, std::string_view code, bool parDefaut) {
  std::string v;
  if (ChercherTable(table, code, &v)) {
    // Any other value, an empty one included, leaves the built-in answer in force.
    if (v == "1") return true;
    if (v == "0") return false;
  }
  return parDefaut;
}

}  // namespace

// ---- Dates and numbers ------------------------------------------------------------------

long NombreChamp(std::string_view donnees) {
  // Only the first eight characters are looked at, so a longer field is read on its leading eight:
  // "202403159" reads as 20240315; an empty field gives 0.
  std::string_view s = donnees.substr(0, kChiffresChampMax);
  return plat::queDesChiffres(s) ? Nombre(s) : 0;
}

bool PeriodeCouvre(long debut, long fin, long date) {
  // A date of 0 is never covered, even by a period with no bounds at all.
  if (date == 0) return false;
  // With no start, only the end counts: fin 20231231 covers 20230601 but not 20240101; both bounds
  // 0 cover any non-zero date.
  if (debut == 0) return fin == 0 || fin >= date;
  // Both bounds are inclusive: debut 20240101 and fin 20241231 cover both those dates.
  return debut <= date && (fin == 0 || date <= fin);
}

long DateNumeriqueJJMMAA(std::string_view texte) {
  // Only the two exact lengths are accepted, which also keeps the slash positions within range
  // before they are read.
  if (texte.size() != 8 && texte.size() != 10) return 0;
  if (texte[2] != '/' || texte[5] != '/') return 0;
  std::string_view jj = texte.substr(0, 2), mm = texte.substr(3, 2), aa = texte.substr(6);
  if (!plat::queDesChiffres(jj) || !plat::queDesChiffres(mm) || !plat::queDesChiffres(aa)) return 0;
  long jour = Nombre(jj), mois = Nombre(mm), annee = Nombre(aa);
  // Day and month are checked separately, not against each other, so "31/02/24" gives 20240231.
  if (jour < 1 || jour > 31 || mois < 1 || mois > 12) return 0;
  // Example: "15/03/49" gives 20490315 and "15/03/50" gives 19500315; a four-digit year is kept as
  // written.
  if (aa.size() == 2) annee += annee < kPivotAnnee ? 2000 : 1900;
  return annee * 10000 + mois * 100 + jour;
}

long Droits_DateReference() {
  // A present reference date that does not parse gives 0, and PeriodeCouvre covers nothing at 0;
  // there is no fallback to the date of the day then.
  std::string ref = Lire(kBeneficiaireDateReference);
  if (!ref.empty()) return DateNumeriqueJJMMAA(ref);
  // "Date_du_jour" (any of its written forms, pivot 50) or today.
  return NombreChamp(DateDuJour());
}

// ---- Blocks -------------------------------------------------------------------------------

int Droits_NombreBeneficiaires(std::string_view image) {
  // Counts consecutive occurrences from 1 and stops at the first missing one.
  int n = 0;
  while (GroupeExiste(image, kGroupeVitaleBeneficiaire, n + 1)) ++n;
  return n;
}

std::string_view Droits_Bloc(int rang, std::string_view image) {
  // Ranks start at 1; 0 or a negative rank has no block.
  if (rang < 1) return {};
  std::size_t debut = PositionGroupe(image, kGroupeVitaleBeneficiaire, rang);
  // A start at or past the image end means no such beneficiary, so the block is empty.
  if (debut >= image.size()) return {};
  // substr clamps the length, so when the next occurrence lies at or past the end the block runs
  // to the end of the image.
  std::size_t fin = PositionGroupe(image, kGroupeVitaleBeneficiaire, rang + 1);
  return image.substr(debut, fin - debut);
}

bool Droits_Champ(int rang, std::string_view image, uint16_t groupe, int numero,
                  std::string_view* donnees) {
  // Groups 101 and 103 are read from the whole image and ignore the rank; every other group is
  // looked up only inside the beneficiary block.
  bool image101 = groupe == kGroupeVitaleAssure || groupe == 103;
  return ChampZone(image101 ? image : Droits_Bloc(rang, image), groupe, numero, donnees);
}

// ---- AMO and coverage ------------------------------------------------------------------------

bool Droits_AMO(int rang, std::string_view image, long date) {
  std::string_view bloc = Droits_Bloc(rang, image);
  // Any occurrence whose period covers the date is enough; the views start empty, so an unread
  // bound counts as 0.
  for (int occ = 1; GroupeExiste(bloc, kGroupeVitaleAMO, occ); ++occ) {
    std::string_view debut, fin;
    LireDonneesChamp(bloc, kGroupeVitaleAMO, occ, 1, &debut);
    LireDonneesChamp(bloc, kGroupeVitaleAMO, occ, 2, &fin);
    if (PeriodeCouvre(NombreChamp(debut), NombreChamp(fin), date)) return true;
  }
  return false;
}

bool Droits_Couverture(int rang, std::string_view image, long date) {
  std::string code;
  // The same search as Droits_CodeCouverture on field 4, with the code discarded.
  return CodeDeCouverture(rang, image, date, 4, &code);
}

bool Droits_CodeALD(int rang, std::string_view image, long date, std::string* code) {
  return CodeDeCouverture(rang, image, date, 3, code);
}

bool Droits_CodeCouverture(int rang, std::string_view image, long date, std::string* code) {
  return CodeDeCouverture(rang, image, date, 4, code);
}

// ---- AMC
// ------------------------------------------------------------------------------------------

bool Droits_AMC(int rang, std::string_view image, long date) {
  // Both recorded dates are cleared first, so a block without AMC groups leaves them empty for
  // Droits_DatesAMC.
  g_droits.debutAMC.clear();
  g_droits.finAMC.clear();
  std::string_view bloc = Droits_Bloc(rang, image);
  if (bloc.empty()) return false;
  bool ouvert = false;
  // Single management is examined before separate management; a block with both groups 107 and 109
  // uses only 107 and its 108 periods.
  if (Existe(bloc, kGroupeVitaleAMCUnique)) {
    // Cards of these régimes carry no validity date: their AMC is open for an
    // adult, or a child under 16, who has no CMU-C.
    if (Droits_CarteSansValidite(rang, image) && !Texte(bloc, kGroupeVitaleAMCUnique, 1).empty() &&
        Texte(bloc, kGroupeVitaleAMCUnique, 2) == "O" && RegimeSansValidite(image)) {
      bool enfant = Droits_Enfant(rang, image);
      // The age is counted to the date of the day, not to |date|; a child of 16 or more, or anyone
      // with CMU-C, fails the special case.
      if (!Droits_CMUC(rang, image) && (!enfant || Droits_Age(rang, image) < kAgeEnfantMax))
        return true;
      // When the special case fails, finAMC holds the asked date, but the 108 periods are still
      // searched and may overwrite it.
      g_droits.finAMC = DateAffichee(date);
    }
    // Stops at the first covering period; the recorded dates are those of the last period read,
    // covering or not. A period without an end field ends the search before it is recorded.
    for (int occ = 1; GroupeExiste(bloc, kGroupeVitalePeriodeAMC, occ) && !ouvert; ++occ) {
      std::string_view debut, fin;
      LireDonneesChamp(bloc, kGroupeVitalePeriodeAMC, occ, 1, &debut);
      if (!LireDonneesChamp(bloc, kGroupeVitalePeriodeAMC, occ, 2, &fin)) break;
      g_droits.debutAMC = DateAffichee(NombreChamp(debut));
      g_droits.finAMC = DateAffichee(NombreChamp(fin));
      ouvert = PeriodeCouvre(NombreChamp(debut), NombreChamp(fin), date);
    }
  } else if (Existe(bloc, kGroupeVitaleAMCSeparee)) {
    // Separate management has a single period, fields 5 and 6 of group 109.
    long debut = NombreZone(bloc, kGroupeVitaleAMCSeparee, 5);
    long fin = NombreZone(bloc, kGroupeVitaleAMCSeparee, 6);
    g_droits.debutAMC = DateAffichee(debut);
    g_droits.finAMC = DateAffichee(fin);
    ouvert = PeriodeCouvre(debut, fin, date);
  }
  // Without an open AMC period, the service code can still grant rights: CMU-C codes 1, 2, 3, 10
  // and ACS codes 12 to 14, while their own period covers the date.
  if (ouvert) return true;
  std::string_view service = Texte(bloc, kGroupeVitaleBeneficiaire, 15);
  // A non-digit service code is refused before NombreChamp could turn it into 0.
  if (!plat::queDesChiffres(service)) return false;
  long k = NombreChamp(service);
  if (!ServiceCMUC(k) && k != 12 && k != 13 && k != 14) return false;
  return PeriodeServiceCouvre(bloc, date);
}

// Returns copies of what the last Droits_AMC left; empty before any call or after
// ReinitialiserDroits.
void Droits_DatesAMC(std::string* debut, std::string* fin) {
  *debut = g_droits.debutAMC;
  *fin = g_droits.finAMC;
}

bool Droits_GestionSeparee(int rang, std::string_view image, long date, bool drapeau) {
  std::string_view bloc = Droits_Bloc(rang, image);
  // Without a group 109 the flag is ignored and the answer is no.
  if (!Existe(bloc, kGroupeVitaleAMCSeparee)) return false;
  return drapeau || PeriodeCouvre(NombreZone(bloc, kGroupeVitaleAMCSeparee, 5),
                                  NombreZone(bloc, kGroupeVitaleAMCSeparee, 6), date);
}

bool Droits_ChampAMCSeparee(int rang, std::string_view image, int n, std::string* texte) {
  return ChampDeGroupe(rang, image, kGroupeVitaleAMCSeparee, n, texte);
}

bool Droits_ChampAMCUnique(int rang, std::string_view image, int n, std::string* texte) {
  return ChampDeGroupe(rang, image, kGroupeVitaleAMCUnique, n, texte);
}

bool Droits_ChampServiceAMC(int rang, std::string_view image, int n, std::string* texte) {
  return ChampDeGroupe(rang, image, kGroupeVitaleService, n, texte);
}

char Droits_TypeGestion(int rang, std::string_view image) {
  std::string_view bloc = Droits_Bloc(rang, image);
  if (Existe(bloc, kGroupeVitaleAMCUnique)) return 'U';
  if (Existe(bloc, kGroupeVitaleAMCSeparee)) return 'S';
  // A block with neither group but a CMU-C service code still counts as single management; any
  // other code, or an empty block, gives 0.
  if (!bloc.empty() && ServiceCMUC(NombreZone(bloc, kGroupeVitaleBeneficiaire, 15))) return 'U';
  return 0;
}

std::string Droits_IdentifiantAMC(int rang, std::string_view image) {
  std::string_view bloc = Droits_Bloc(rang, image);
  // 109.1 is returned as is, even when empty; only for group 107 does an empty organism fall back
  // to field 5.
  if (Existe(bloc, kGroupeVitaleAMCSeparee))
    return std::string(Texte(bloc, kGroupeVitaleAMCSeparee, 1));
  if (!Existe(bloc, kGroupeVitaleAMCUnique)) return {};
  std::string_view organisme = Texte(bloc, kGroupeVitaleAMCUnique, 1);
  if (!organisme.empty()) return std::string(organisme);
  return std::string(Texte(bloc, kGroupeVitaleAMCUnique, 5));
}

// ---- CMU-C, AME and ACS
// ----------------------------------------------------------------------------

bool Droits_CMUC(int rang, std::string_view image, int options, std::string* libelle) {
  // Cleared first so that a no answer always leaves the label empty.
  if (libelle) libelle->clear();
  std::string_view bloc = Droits_Bloc(rang, image);
  if (bloc.empty()) return false;
  std::string_view m = Texte(bloc, kGroupeVitaleAMCUnique, 1);
  long k = NombreZone(bloc, kGroupeVitaleBeneficiaire, 15);
  char u = Premier(Texte(bloc, kGroupeVitaleAMCUnique, 6));
  char x = Premier(Texte(bloc, kGroupeVitaleAMCSeparee, 4));
  // Absent fields give k 0 and u, x the character 0, so none of them matches; only an organism
  // number or a code can say yes.
  bool oui = (options & kCMUCSansTest) != 0 || ServiceCMUC(k) || u == 'U' ||
             m == kOrganismeCMUCRO || m == kOrganismeCMUCReference || m == kOrganismeSortantCMUC ||
             x == '6';
  if (!oui || libelle == nullptr) return oui;
  // Label order: AMO-managed organism or code 1, then referenced organism or codes 2, 3, then
  // leaving organism or code 10; a yes from 107.6, 109.4 or the option alone gets the plain label.
  // Example: code 10 with organism 99999997 gets the AMO-managed label.
  if (m == kOrganismeCMUCRO || k == 1)
    libelle->assign(kLibelleCMUCRO);
  else if (m == kOrganismeCMUCReference || k == 2 || k == 3)
    libelle->assign(kLibelleCMUCReference);
  else if (m == kOrganismeSortantCMUC || k == 10)
    libelle->assign(kLibelleSortantCMUC);
  else
    libelle->assign(kLibelleCMUC);
  return true;
}

bool Droits_SortantCMUC(int rang, std::string_view image) {
  std::string_view bloc = Droits_Bloc(rang, image);
  if (bloc.empty()) return false;
  std::string_view m = Texte(bloc, kGroupeVitaleAMCUnique, 1);
  long k = NombreZone(bloc, kGroupeVitaleBeneficiaire, 15);
  char s = Premier(Texte(bloc, kGroupeVitaleService, 3));
  // An indicator 112.3 of '1' rules out leaving CMU-C, whatever else the block holds.
  if (s == '1') return false;
  bool geree = m == kOrganismeCMUCRO;
  // Code 10 or indicator '2' count only when 107.1 is not the AMO-managed organism; the leaving
  // organism 55555551 counts on its own.
  return (k == 10 && !geree) || (s == '2' && !geree) || m == kOrganismeSortantCMUC;
}

int Droits_AME(int rang, std::string_view image, std::string* libelle) {
  if (libelle) libelle->clear();
  std::string_view bloc = Droits_Bloc(rang, image);
  // Only organism 75500017 means AME; 112.6 equal to "C" then gives complementary, any other value
  // basic.
  if (bloc.empty() || Texte(bloc, kGroupeVitaleAMCUnique, 1) != kOrganismeAME) return 0;
  int genre = Texte(bloc, kGroupeVitaleService, 6) == "C" ? 2 : 1;
  if (libelle) libelle->assign(genre == 2 ? kLibelleAMECompl : kLibelleAMEBase);
  return genre;
}

int Droits_ACS(int rang, std::string_view image, long date, std::string* libelle) {
  if (libelle) libelle->clear();
  std::string_view bloc = Droits_Bloc(rang, image);
  if (bloc.empty()) return 0;
  std::string_view m = Texte(bloc, kGroupeVitaleAMCUnique, 1);
  // The service code is used only while its 104.16 to 104.17 period covers the date; otherwise k
  // is 0 and only the organism decides.
  long k = PeriodeServiceCouvre(bloc, date) ? NombreZone(bloc, kGroupeVitaleBeneficiaire, 15) : 0;
  int contrat = 0;
  // Contracts are tried A, then B, then C, so organism 11111119 with code 13 gives 1.
  if (m == kOrganismeACSA || k == 12)
    contrat = 1;
  else if (m == kOrganismeACSB || k == 13)
    contrat = 2;
  else if (m == kOrganismeACSC || k == 14)
    contrat = 3;
  if (libelle && contrat != 0) {
    // contrat is 1 to 3 here, so contrat - 1 indexes the three labels.
    static constexpr std::string_view kLibelles[] = {kLibelleACSA, kLibelleACSB, kLibelleACSC};
    libelle->assign(kLibelles[contrat - 1]);
  }
  return contrat;
}

// ---- The other queries
// ------------------------------------------------------------------------------

char Droits_IndicateurService(int rang, std::string_view image) {
  return Premier(Texte(Droits_Bloc(rang, image), kGroupeVitaleService, 3));
}

bool Droits_MutuelleCMUC(int rang, std::string_view image) {
  return Texte(Droits_Bloc(rang, image), kGroupeVitaleAMCUnique, 6) == "U";
}

bool Droits_SepareeCMUC(int rang, std::string_view image) {
  return Premier(Texte(Droits_Bloc(rang, image), kGroupeVitaleAMCSeparee, 4)) == '6';
}

bool Droits_SansOrganisme(int rang, std::string_view image) {
  return Texte(Droits_Bloc(rang, image), kGroupeVitaleAMCUnique, 1) == kSansOrganisme;
}

bool Droits_TraitementA(int rang, std::string_view image) {
  std::string_view bloc = Droits_Bloc(rang, image);
  if (bloc.empty()) return false;
  long t = CodeTraitement(bloc);
  // The tens digit: 23 has tens 2, while 1 and 2 have tens 0 and 99 has tens 9, which is why those
  // are listed apart.
  long dizaine = t / 10 % 10;
  return t == 99 || t == 1 || t == 2 || dizaine == 2 || dizaine == 3 || dizaine == 6 ||
         dizaine == 7;
}

bool Droits_TraitementB(int rang, std::string_view image) {
  std::string_view bloc = Droits_Bloc(rang, image);
  if (bloc.empty()) return false;
  long t = CodeTraitement(bloc);
  long dizaine = t / 10 % 10;
  return t == 99 || t == 1 || t == 2 || dizaine == 1 || dizaine == 3;
}

bool Droits_TraitementSepare(int rang, std::string_view image) {
  // An absent group 109 reads as 0, so this and Droits_TraitementSepare3 then answer false; only
  // the units digit is looked at.
  return NombreZone(Droits_Bloc(rang, image), kGroupeVitaleAMCSeparee, 4) % 10 != 0;
}

bool Droits_TraitementSepare3(int rang, std::string_view image) {
  return NombreZone(Droits_Bloc(rang, image), kGroupeVitaleAMCSeparee, 4) % 10 == 3;
}

bool Droits_CarteSansValidite(int /*rang*/, std::string_view image) {
  std::string_view d;
  // True only when field 3 of the first group 101 was read yet is empty; an absent field gives
  // false.
  return ChampZone(image, kGroupeVitaleAssure, 3, &d) && d.empty();
}

int Droits_Age(int rang, std::string_view image) {
  std::string_view bloc = Droits_Bloc(rang, image);
  long naissance = NombreZone(bloc, kGroupeVitaleBeneficiaire, 12);
  // The age is measured to the date of the day, not to any reference date.
  long aujourdhui = NombreChamp(DateDuJour());
  // An absent birth date is no age at all, not two thousand years.
  if (naissance == 0 || naissance >= aujourdhui) return 0;
  // The YYYYMMDD difference divided by 10000 counts whole years, birthday included: 20240315 -
  // 20080316 = 159999 gives 15, and one day later 160000 gives 16.
  return static_cast<int>((aujourdhui - naissance) / 10000);
}

bool Droits_Enfant(int rang, std::string_view image) {
  std::string_view bloc = Droits_Bloc(rang, image);
  return !bloc.empty() && NombreZone(bloc, kGroupeVitaleBeneficiaire, 14) == 6;
}

bool Droits_Assure(int rang, std::string_view image) {
  std::string_view bloc = Droits_Bloc(rang, image);
  // The empty-block check is needed because an absent field reads as 0, which is the insured
  // quality.
  return !bloc.empty() && NombreZone(bloc, kGroupeVitaleBeneficiaire, 14) == 0;
}

bool Droits_ServiceTiersPayantAMO(int rang, std::string_view image, long date) {
  std::string_view bloc = Droits_Bloc(rang, image);
  // Code 11 counts only while its 104.16 to 104.17 period covers the date.
  return !bloc.empty() && NombreZone(bloc, kGroupeVitaleBeneficiaire, 15) == 11 &&
         PeriodeServiceCouvre(bloc, date);
}

bool Droits_Migrant(int /*rang*/, std::string_view image) {
  // Read from the whole image's group 101, not the block, so the rank is unused.
  return Texte(image, kGroupeVitaleAssure, 10) == "01" &&
         Texte(image, kGroupeVitaleAssure, 13) == "70";
}

bool Droits_CFE(int /*rang*/, std::string_view image) {
  return Texte(image, kGroupeVitaleAssure, 10) == "17";
}

bool Droits_GroupeSTS(int rang, std::string_view image) {
  return Existe(Droits_Bloc(rang, image), kGroupeVitaleSTS);
}

int Droits_MedecinTraitant(int rang, std::string_view image) {
  std::string_view d;
  // A missing field and any value other than "0" or "1" give -1; "0" maps to 1 and "1" to 0.
  if (!ChampZone(Droits_Bloc(rang, image), kGroupeVitaleBeneficiaire, 18, &d)) return -1;
  if (d == "0") return 1;
  if (d == "1") return 0;
  return -1;
}

// ---- Coverage-code classes
// ---------------------------------------------------------------------------

bool CodeCouvertureMaternite(std::string_view code) {
  // The built-in list answer is computed first and used only when tablmat has no "1" or "0" line
  // for the code.
  return ClasseCode("tablmat", code, DansListe(kCodesMaternite, code));
}

bool CodeCouvertureMedecinSNCF(std::string_view code) {
  // Example: "0401" is yes unless tablsncf has "0401,0"; any other code is no unless its line says
  // "1".
  return ClasseCode("tablsncf", code, code == kCodeMedecinSNCF);
}

// ---- CMU/AME function
// ------------------------------------------------------------------------------------

bool SSV_Droits_CMUAME(int type, long date, std::string_view image) {
  // The rank comes from the configuration, not from the caller.
  int rang = Lire(kBeneficiaireRang);
  std::string trace = "\nSSV_Droits_CMUAME : type = ";
  trace += std::to_string(type);
  trace += ", date = ";
  trace += std::to_string(date);
  Tracer(trace);
  // The trace is written before any check, so refused calls appear in it too.
  if (image.empty()) return false;
  if (type < kCMUAMECMUC || type > kCMUAMEToutes) return false;
  // Every kind first requires open AMC rights at the date; this call also records the AMC dates in
  // g_droits.
  if (!Droits_AMC(rang, image, date)) return false;
  switch (type) {
    case kCMUAMECMUC:
      return Droits_CMUC(rang, image);
    case kCMUAMESortant:
      return Droits_SortantCMUC(rang, image);
    case kCMUAMEBase:
      return Droits_AME(rang, image) == 1;
    case kCMUAMECompl:
      return Droits_AME(rang, image) == 2;
    default:
      // kCMUAMEToutes accepts either AME kind.
      return Droits_AME(rang, image) != 0;
  }
}

std::string ReponsesCMUAME(std::string_view parametre, std::string_view image) {
  std::vector<std::string_view> morceaux;
  std::size_t pos = 0;
  // Splits on backslashes; the <= keeps a final empty piece, dropped below when the text ends with
  // one. An empty parameter gives one empty piece, dropped, so the answer is empty.
  while (pos <= parametre.size()) {
    std::size_t fin = parametre.find('\\', pos);
    if (fin == std::string_view::npos) fin = parametre.size();
    morceaux.push_back(parametre.substr(pos, fin - pos));
    pos = fin + 1;
  }
  // A closing "\" leaves no pair behind it.
  if (!morceaux.empty() && morceaux.back().empty()) morceaux.pop_back();
  std::string reponse;
  for (std::size_t i = 0; i < morceaux.size(); i += 2) {
    std::string_view genre = morceaux[i];
    // An odd count leaves the last kind without a date, and the empty date parses to 0.
    std::string_view date = i + 1 < morceaux.size() ? morceaux[i + 1] : std::string_view{};
    // An unknown kind maps to kCMUAMEAucun, which SSV_Droits_CMUAME refuses, so its pair answers
    // "N".
    int type = genre == "CMU"    ? kCMUAMECMUC
               : genre == "SCMU" ? kCMUAMESortant
               : genre == "AMEB" ? kCMUAMEBase
               : genre == "AMEC" ? kCMUAMECompl
               : genre == "AME"  ? kCMUAMEToutes
                                 : kCMUAMEAucun;
    if (!reponse.empty()) reponse += '\\';
    // Answers keep the order of the pairs: "CMU\15/03/24\AME\15/03/24" gives two letters such as
    // "O\N".
    reponse += SSV_Droits_CMUAME(type, DateNumeriqueJJMMAA(date), image) ? 'O' : 'N';
  }
  return reponse;
}

void SSV_Fonction_CMUAME(plat::HWND /*fenetre*/) {
  // An empty rights image makes every pair answer "N".
  std::string reponse = ReponsesCMUAME(g_interaction.parametre, g_cartes.droitsVitale.octets);
  Tracer("\nSSV_Fonction_CMUAME() OK");
  SSV_Retour('C', reponse);
}

std::vector<LigneSousCommande> SousCommandesDroits() {
  // A single entry: sub-command 'U' of kCmdFonctions, handled by SSV_Fonction_CMUAME.
  return {{kCmdFonctions, 'U', SSV_Fonction_CMUAME}};
}

}  // namespace qv
