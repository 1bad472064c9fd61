// patient.cc - "Patient.par", the patient's settings and the registers.
//
// Map: reference tables; the in-memory INI file; the values of one
// beneficiary; the registers; the writer's steps (images, choice, checks,
// keys, trace, settings); the writer.
#include "cards/patient.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "cards/dates_carte.h"
#include "cards/droits.h"
#include "cards/images.h"
#include "cards/insc.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/tampon.h"

namespace qv {

namespace {

// Section names in their accented spelling; every write passes them through Graphier with the
// file's Graphie, so the spelling stored in Patient.par follows the patient disposition.
constexpr std::string_view kBenef = kSectionBeneficiaire;
constexpr std::string_view kAssure = "Assuré"_w;
constexpr std::string_view kMedico = "Médico_administratif"_w;
constexpr std::string_view kTitreVitaleErronee = "Données Vitale erronées"_w;

// |s| right-aligned with "0" on |n| characters (left as it is when longer).
std::string Zeros(std::string s, std::size_t n) {
  // Pads on the left only: Zeros("42", 4) gives "0042", Zeros("12345", 4) stays "12345", and an
  // empty string becomes n zeros.
  if (s.size() < n) s.insert(0, n - s.size(), '0');
  return s;
}

std::string Fichier(std::string_view table) {
  // Path built by CheminTravail from the subfolder "Tables" and the name "<table>.tab".
  return CheminTravail("Tables", std::string(table) + ".tab");
}

std::vector<std::string> LignesTable(std::string_view table) {
  std::string texte;
  // A missing or unreadable table gives no lines, so every lookup through it finds nothing instead
  // of failing.
  if (!plat::lireFichier(Fichier(table), &texte)) return {};
  std::vector<std::string> v;
  for (std::string& l : plat::decouper(texte, "\n")) {
    // Drops a trailing carriage return, so a table with CRLF line ends gives labels without a
    // stray "\r".
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(std::move(l));
  }
  return v;
}

}  // namespace

// ---- Reference tables -----------------------------------------------------------------------

std::string LibelleTable(std::string_view table, std::string_view code) {
  // Each line is "code,label". The first line whose text before its first comma equals |code|
  // exactly gives everything after that comma, commas included. No match, or no table, gives an
  // empty string, which callers treat as "no label".
  for (const std::string& l : LignesTable(table)) {
    std::size_t k = l.find(',');
    if (k != std::string::npos && std::string_view(l).substr(0, k) == code) return l.substr(k + 1);
  }
  return {};
}

bool ChercherOrganisme(std::string_view regime, std::string_view caisse, std::string_view centre,
                       std::string* libelle) {
  // Each line is split by plat::decouper on "+," into régime, fund pattern, centre pattern and
  // label. Lines with fewer than four fields or another régime are skipped, and the first line
  // matching both fund and centre wins.
  for (const std::string& l : LignesTable("An3_421")) {
    std::vector<std::string> f = plat::decouper(l, "+,");
    if (f.size() < 4 || f[0] != regime) continue;
    const std::string& c = f[1];
    // The fund matches when the pattern contains it, contains kNeant, or contains "xxx"; this is a
    // substring test, not equality.
    bool caisseOk = c.find(caisse) != std::string::npos ||
                    c.find(std::string(kNeant)) != std::string::npos ||
                    c.find("xxx") != std::string::npos;
    // Fallback for a fund and pattern of at least three characters: pattern "xx5" with fund "125"
    // matches, because "xx" appears before the last character and both third characters are '5'.
    if (!caisseOk && caisse.size() >= 3 && c.size() >= 3) {
      // "xx" in the characters but the last, the third equal to the fund's third.
      caisseOk = c.substr(0, c.size() - 1).find("xx") != std::string::npos && c[2] == caisse[2];
    }
    const std::string& z = f[2];
    // The centre matches when the pattern contains it, or contains kNeant, "0yyy" or "Tous".
    bool centreOk = z.find(centre) != std::string::npos ||
                    z.find(std::string(kNeant)) != std::string::npos ||
                    z.find("0yyy") != std::string::npos || z.find("Tous") != std::string::npos;
    // Fund and centre must match on the same line; *libelle is left untouched when nothing
    // matches.
    if (caisseOk && centreOk) {
      *libelle = f[3];
      return true;
    }
  }
  return false;
}

// ---- Keys and registers ---------------------------------------------------------------------

std::string ClePatientRegistre(std::string_view nom, std::string_view prenom, std::string_view d8,
                               std::string_view rang, std::string_view numero) {
  // |d8| is read as year, month, day: "20010315" gives "15 03 2001". A value shorter than eight
  // characters gives an empty date, and the separators remain.
  std::string date;
  if (d8.size() >= 8)
    date = std::string(d8.substr(6, 2)) + " " + std::string(d8.substr(4, 2)) + " " +
           std::string(d8.substr(0, 4));
  return std::string(nom) + "_" + std::string(prenom) + "_" + date + "-" + std::string(rang) + "_" +
         std::string(numero);
}

std::string NomRegistre(std::string_view nom, std::string_view prenom, std::string_view d8,
                        std::string_view rang, std::string_view numero) {
  // Sanitising turns the spaces of the date into "_", so the date above appears as "15_03_2001" in
  // the register name.
  return AssainirNomRegistre(ClePatientRegistre(nom, prenom, d8, rang, numero));
}

// |cle| has the layout of ClePatientCarte, "name/first name/quality/date+rank/number". It is cut
// at its last four slashes, and a key with fewer than four slashes is only sanitised.
std::string NomRegistreDeCle(std::string_view cle) {
  // The parts are taken from the right: a "/" inside a name leaves the date
  // and the number in place, and becomes "_" as the separator would.
  std::size_t barres[4];
  std::size_t fin = cle.size();
  for (std::size_t& b : barres) {
    // The fin == 0 test keeps fin - 1 from wrapping when a slash sits at position 0.
    b = fin == 0 ? std::string_view::npos : cle.rfind('/', fin - 1);
    if (b == std::string_view::npos) return AssainirNomRegistre(cle);
    fin = b;
  }
  // The quality between barres[2] and barres[1] is not used. Trace: "A/B/23/200103151/123" gives
  // number "123", date "20010315", rank "1", first name "B", name "A", then
  // "A_B_15_03_2001-1_123".
  const std::string_view numero = cle.substr(barres[0] + 1);
  const std::string_view dateEtRang = cle.substr(barres[1] + 1, barres[0] - barres[1] - 1);
  const std::string_view nom = cle.substr(0, barres[3]);
  const std::string_view prenom = cle.substr(barres[3] + 1, barres[2] - barres[3] - 1);
  // The rank is whatever follows the eight date characters; eight characters or fewer give an
  // empty rank.
  const std::string_view rang = dateEtRang.size() > 8 ? dateEtRang.substr(8) : std::string_view();
  return NomRegistre(nom, prenom, dateEtRang.substr(0, 8), rang, numero);
}

std::string AssainirNomRegistre(std::string_view cle) {
  std::string r;
  // Bytes are read unsigned, and any byte outside ASCII letters, digits, '-' and '_' becomes '_'.
  // A character stored in several bytes therefore gives several underscores.
  for (unsigned char c : cle) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    r += ok ? static_cast<char>(c) : '_';
  }
  // An empty key becomes "_", so a file name such as "CV_<name>.par" never has an empty middle
  // part.
  if (r.empty()) r = "_";
  return r;
}

// ---- In-memory INI --------------------------------------------------------------------------

namespace {

// Case is ignored for ASCII letters only; bytes outside 'a'..'z' must be equal, so an accented
// letter in another case does not match.
bool MemeNom(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The loop does not stop at the first match, so with duplicate sections the last one receives the
// key. A new section is appended at the end. An existing key keeps its position and gets the new
// value; otherwise the key is appended. Values pass through SurUneLigne first.
void FichierIni::ecrire(std::string_view section, std::string_view cle, std::string_view valeur) {
  Section* s = nullptr;
  for (Section& x : sections_)
    if (MemeNom(x.nom, section)) s = &x;
  if (s == nullptr) {
    sections_.push_back({std::string(section), {}});
    s = &sections_.back();
  }
  for (auto& kv : s->cles) {
    if (MemeNom(kv.first, cle)) {
      kv.second = SurUneLigne(valeur);
      return;
    }
  }
  s->cles.emplace_back(std::string(cle), SurUneLigne(valeur));
}

// Looks in each section of that name. An absent section or key leaves the file as it was.
void FichierIni::supprimer(std::string_view section, std::string_view cle) {
  for (Section& x : sections_) {
    if (!MemeNom(x.nom, section)) continue;
    for (std::size_t i = 0; i < x.cles.size(); ++i)
      if (MemeNom(x.cles[i].first, cle)) x.cles.erase(x.cles.begin() + static_cast<long>(i));
  }
}

// The pointer aims into the stored value and holds only until the next ecrire or supprimer changes
// the vectors. Null means absent, which callers keep apart from an empty value.
const std::string* FichierIni::lire(std::string_view section, std::string_view cle) const {
  for (const Section& x : sections_) {
    if (!MemeNom(x.nom, section)) continue;
    for (const auto& kv : x.cles)
      if (MemeNom(kv.first, cle)) return &kv.second;
  }
  return nullptr;
}

// Sections and keys come out in insertion order with CRLF line ends. A section without keys still
// gets its header, and values are written as stored, without quoting.
std::string FichierIni::texte() const {
  std::string t;
  for (const Section& s : sections_) {
    t += "[" + s.nom + "]\r\n";
    for (const auto& kv : s.cles) t += kv.first + "=" + kv.second + "\r\n";
  }
  return t;
}

// ---- The values of one beneficiary ----------------------------------------------------------

namespace {

// Fields are numbered from 1. A number outside the group gives an empty string, so callers can
// read g[13] of a shorter group without a check.
struct GroupeCarte {
  std::vector<std::string> champs;  // field n at n - 1
  std::string operator[](int n) const {
    return n >= 1 && static_cast<std::size_t>(n) <= champs.size() ? champs[n - 1] : std::string();
  }
};

// Gathers the groups |ident| of |t| in walk order. The callback returns true only when LireGroupe
// cannot read a matching group; every other group returns false.
std::vector<GroupeCarte> GroupesCarte(std::string_view t, uint16_t ident) {
  std::vector<GroupeCarte> v;
  ParcourirGroupes(t, [&](uint16_t id, std::size_t pos, std::size_t) {
    if (id != ident) return false;
    GroupeLu g;
    if (!LireGroupe(t, pos, &g)) return true;
    GroupeCarte gc;
    ChampLu c;
    // Reads fields 1, 2, … until ChampDuGroupe fails, copying each field's bytes from its offset
    // and length.
    for (int n = 1; ChampDuGroupe(t, g, n, &c); ++n)
      gc.champs.emplace_back(t.substr(c.donnees, c.longueur));
    v.push_back(std::move(gc));
    return false;
  });
  return v;
}

// Field |n| of group |g| of the block of |rang| (or of the image for 101 and
// 103); *present says whether the field exists.
std::string Droit(int rang, std::string_view image, uint16_t g, int n, bool* present = nullptr) {
  std::string_view d;
  // |present| is set even when the field is absent, so callers can tell an absent field from a
  // present empty one.
  bool ok = Droits_Champ(rang, image, g, n, &d);
  if (present) *present = ok;
  return ok ? std::string(d) : std::string();
}

// Groups |ident| of the block of |rang|, each as its fields.
std::vector<GroupeCarte> GroupesBloc(int rang, std::string_view image, uint16_t ident) {
  // Only the groups of the block Droits_Bloc gives for |rang| are searched.
  return GroupesCarte(Droits_Bloc(rang, image), ident);
}

std::string Court(std::string_view d) {
  return DateCourte(d);
}
std::string Long(std::string_view d) {
  return DateLongue(d);
}

// The coverage code of a group 106: the digit, then the code right-aligned
// with "0" on 4 ("1" and "31" give "10031"); the digit alone without a code.
std::string CodeCouverture(const GroupeCarte& g) {
  // With field 3 = "1" and field 4 = "31" this gives "1" + "0031" = "10031"; an empty field 4
  // gives "1" alone.
  std::string code = g[4];
  if (code.empty()) return g[3];
  return g[3] + Zeros(code, 4);
}

// carte and droits are views into g_cartes, so a Contexte must not be used after those images
// change. g4, g5 and g7 hold the card's groups 4, 5 and 7, and quatreParBenef says whether there
// is one group 4 per beneficiary.
struct Contexte {
  std::string_view carte;   // card image
  std::string_view droits;  // rights image
  long ref = 0;             // reference date
  Graphie graphie = Graphie::Accentuee;
  std::vector<GroupeCarte> g4, g5, g7;
  bool quatreParBenef = false;
};

// With a single group 4 every beneficiary shares it, and a rank past the groups also falls back to
// the first. Without any group 4 a static empty group is returned, and its fields read as "".
const GroupeCarte& Groupe4(const Contexte& c, int rang) {
  static const GroupeCarte vide;
  if (c.g4.empty()) return vide;
  if (c.quatreParBenef && rang >= 1 && static_cast<std::size_t>(rang) <= c.g4.size())
    return c.g4[rang - 1];
  return c.g4[0];
}

// A writer bound to one section, in the file's spelling.
struct Ecrivain {
  // Only the section and the key are converted by Graphier; the value is stored as given.
  FichierIni* f;
  Graphie g;
  std::string section;
  void operator()(std::string_view cle, std::string_view valeur) const {
    f->ecrire(Graphier(section, g), Graphier(cle, g), valeur);
  }
};

std::string ClePatientCarte(const GroupeCarte& g5, const GroupeCarte& g4) {
  // The quality loses its first character ("123" gives "23"); a quality of one character is kept.
  // Only the first eight characters of the birth date are used, directly followed by the twin
  // rank.
  std::string q = g5[7];
  std::string qualite = q.size() >= 2 ? q.substr(1) : q;
  return g5[1] + "/" + g5[3] + "/" + qualite + "/" + g5[5].substr(0, 8) + g5[6] + "/" + g4[2];
}

std::string LibelleQualite(std::string_view code) {
  // The label is looked up by the last two characters of the code.
  return LibelleTable("Qualite", code.size() >= 2 ? code.substr(code.size() - 2) : code);
}

// The identity keys of beneficiary |n| into section |w| (its insured
// person's number too, outside the chosen beneficiary's section).
void ClesBeneficiaire(const Contexte& c, int n, const Ecrivain& w, bool principal) {
  // Requires 1 <= n <= c.g5.size(); ranks are positions in the filtered list of LireImagesPatient.
  const GroupeCarte& g5 = c.g5[n - 1];
  const GroupeCarte& g4 = Groupe4(c, n);
  std::string_view im = c.droits;
  w("Clé_patient"_w, ClePatientCarte(g5, g4));
  // Only the chosen beneficiary gets Clé_patient_INSC, and only when LireINSCPatient returns
  // exactly kChiffresINSC.
  if (principal) {
    std::string insc;
    if (LireINSCPatient(im, kChiffresINSC + 1, &insc) == static_cast<int>(kChiffresINSC))
      w("Clé_patient_INSC"_w, insc);
  }
  w("Nom", g5[1]);
  if (!g5[2].empty()) w("Nom_naissance", g5[2]);
  w("Prénom"_w, g5[3]);
  w("Code_qualité"_w, g5[7]);
  std::string lq = LibelleQualite(g5[7]);
  if (!lq.empty()) w("Qualité"_w, lq);
  if (!g5[4].empty()) w("Adresse", g5[4]);
  w("Date_de_naissance", Long(g5[5]));
  w("Rang_gémellaire"_w, g5[6]);
  // Field 9 of group 104 is the individual number; its key, field 10, is written only alongside a
  // non-empty number.
  std::string ni = Droit(n, im, 104, 9);
  if (!ni.empty()) {
    w("Numéro_individuel"_w, ni);
    w("Clé_individuel"_w, Droit(n, im, 104, 10));
  }
  std::string di = Droit(n, im, 104, 11);
  // A date of twelve zeros counts as absent and is not written.
  if (!di.empty() && di != "000000000000") w("Date_individuel", Long(di));
  // Numbered sections carry the number and key of their own group 4; for the chosen beneficiary
  // ClesCarteEtRegime writes them.
  if (!principal) {
    w("Numéro"_w, g4[2]);
    w("Clé"_w, g4[3]);
  }
}

// The rights keys (from "Migrant" to "MT") of beneficiary |n|.
void ClesDroits(const Contexte& c, int n, const Ecrivain& w, std::string* code) {
  std::string_view im = c.droits;
  long ref = c.ref;
  // g7 stays null when the card holds fewer groups 7 than |n|; the keys that read it are then
  // written empty.
  const GroupeCarte* g7 = static_cast<std::size_t>(n) <= c.g7.size() ? &c.g7[n - 1] : nullptr;
  if (Droits_Migrant(n, im)) w("Migrant", "O");
  if (Droits_CFE(n, im)) w("CFE", "O");
  bool amo = Droits_AMO(n, im, ref);
  bool amc = Droits_AMC(n, im, ref);
  w("Droits_AMO", amo ? "O" : "N");
  w("Droits_AMC", amc ? "O" : "N");
  if (amo) {
    // ADR_AMO is the first character of field 5 of group 7, and ADR_DateTime the next 14
    // characters, or fewer when the field is shorter.
    std::string adr = g7 ? (*g7)[5] : std::string();
    w("ADR_AMO", adr.substr(0, 1));
    w("ADR_DateTime", adr.size() > 1 ? adr.substr(1, 14) : std::string());
  }
  if (amc) w("ADR_AMC", Droit(n, im, 112, 1).substr(0, 1));
  if (amc) {
    bool separee = Droits_GestionSeparee(n, im, ref, false);
    w("Gestion", Graphier(separee ? "Séparée"_w : "Unique", c.graphie));
    std::string libCMU, libACS;
    bool cmu = Droits_CMUC(n, im, 0, &libCMU);
    bool sortant = Droits_SortantCMUC(n, im);
    int ame = Droits_AME(n, im);
    // A return of 1, 2 or 3 from Droits_ACS becomes "A", "B" or "C"; any other value writes no ACS
    // key.
    int acs = Droits_ACS(n, im, ref, &libACS);
    if (cmu && !sortant) w("CMU", "O");
    if (sortant) w("Sortant_CMU", "O");
    if (ame == 1) w("AME", "B");
    if (ame == 2) w("AME", "C");
    if (acs >= 1 && acs <= 3) w("ACS", std::string(1, static_cast<char>('A' + acs - 1)));
    // The body is the AMC identifier, else the CMU label, else the ACS label. Identifiant_AMC
    // prefers field 5 of group 107 when that field is non-empty.
    std::string mut = Droits_IdentifiantAMC(n, im);
    if (mut.empty()) mut = libCMU;
    if (mut.empty()) mut = libACS;
    std::string ident = mut;
    bool a1075 = false;
    std::string o1075 = Droit(n, im, 107, 5, &a1075);
    if (!o1075.empty()) ident = o1075;
    if (!mut.empty()) {
      w("Mutuelle", mut);
      w("Code_mutuelle", mut);
    }
    if (!ident.empty()) w("Identifiant_AMC", ident);
    std::string nomMut = mut.empty() ? std::string() : LibelleTable("Mutuelle", mut);
    if (!nomMut.empty()) w("Nom_mutuelle", nomMut);
    // Organisme_AMC is written whenever field 5 of group 107 exists, even when it is empty.
    if (a1075) w("Organisme_AMC", o1075);
    const GroupeCarte& g5 = c.g5[n - 1];
    if (!g5[13].empty()) w("Garanties_effectives", g5[13]);
    if (separee) {
      w("NumComplEDI", Droit(n, im, 109, 2));
    } else {
      // The fund is padded to three digits. When field 10 of group 101 is "02" and the fund starts
      // with '5', that digit becomes '1': fund "523" gives "1RO123".
      std::string caisse = Zeros(Droit(n, im, 101, 11), 3);
      if (Droit(n, im, 101, 10) == "02" && !caisse.empty() && caisse[0] == '5') caisse[0] = '1';
      w("NumComplEDI", "1RO" + caisse);
    }
    if (separee) {
      w("Adhérent"_w, Droit(n, im, 109, 3));
      w("Traitement_AMC", Droit(n, im, 109, 4));
      w("Routage", Droit(n, im, 109, 7));
      w("Identifiant_hôte"_w, Droit(n, im, 109, 8));
      w("Domaine", Droit(n, im, 109, 9));
      w("Aiguillage_STS", Droit(n, im, 109, 10));
    } else {
      w("Traitement_AMC", Droit(n, im, 107, 3));
      w("Aiguillage_STS", Droit(n, im, 107, 6));
    }
    // Later tests override earlier ones: "A" whenever Droits_GroupeSTS holds; otherwise "I" for
    // CMU, AME, or ACS without kACSAMCClassique; otherwise "M".
    std::string sts = "M";
    if (cmu || ame != 0) sts = "I";
    if (acs != 0 && !Lire(kACSAMCClassique)) sts = "I";
    if (Droits_GroupeSTS(n, im)) sts = "A";
    w("Type_STS", sts);
  } else {
    // A zero from Droits_TypeGestion writes no closed-management keys; 'S' gives separated
    // management, any other letter unique management.
    char genre = Droits_TypeGestion(n, im);
    if (genre != 0) {
      w("Gestion_fermée"_w, Graphier(genre == 'S' ? "Séparée"_w : "Unique", c.graphie));
      std::string id = Droits_IdentifiantAMC(n, im);
      if (!id.empty()) {
        w("Code_mutuelle_fermée"_w, id);
        w("Identifiant_AMC", id);
        std::string nom = LibelleTable("Mutuelle", id);
        if (!nom.empty()) w("Nom_mutuelle_fermée"_w, nom);
      }
    }
  }
  // Coverage code of the period covering the reference date.
  *code = "0";
  for (const GroupeCarte& g : GroupesBloc(n, im, 106)) {
    if (g.champs.size() < 3) continue;
    if (PeriodeCouvre(NombreChamp(g[1]), NombreChamp(g[2]), ref)) {
      *code = CodeCouverture(g);
      break;
    }
  }
  char ald = code->empty() ? '0' : (*code)[0];
  // "10031" starts with '1', so ALD = "O"; the code "0" itself never sets ALD.
  if (*code != "0" && (ald == '1' || ald == '2' || ald == '3')) w("ALD", "O");
  w("Code_couverture", *code);
  int mt = Droits_MedecinTraitant(n, im);
  if (mt == 1) w("MT", "O");
  // Values of mt other than 0 and 1 write no MT key.
  if (mt == 0) w("MT", "N");
}

// The coverage periods of beneficiary |n|. A date the card leaves empty is
// not written.
void ClesPeriodes(const Contexte& c, int n, const Ecrivain& ecrire) {
  // Wraps the writer so that empty values write no key.
  auto w = [&ecrire](std::string_view cle, const std::string& v) {
    if (!v.empty()) ecrire(cle, v);
  };
  std::string_view im = c.droits;
  std::vector<GroupeCarte> g105 = GroupesBloc(n, im, 105);
  if (!g105.empty()) {
    // Only the last group 105 gives Début_AMO and Fin_AMO.
    w("Début_AMO"_w, Court(g105.back()[1]));
    w("Fin_AMO", Court(g105.back()[2]));
  }
  std::string l1, l2, lc;
  bool couvre = false;
  for (const GroupeCarte& g : GroupesBloc(n, im, 106)) {
    // The first group covering the reference date gives the single period, whatever its field
    // count. Only groups with at least three fields enter the three lists.
    if (!couvre && PeriodeCouvre(NombreChamp(g[1]), NombreChamp(g[2]), c.ref)) {
      couvre = true;
      w("Période_AMO_1"_w, Court(g[1]));
      w("Période_AMO_2"_w, Court(g[2]));
    }
    if (g.champs.size() < 3) continue;
    // An empty date becomes kNeant, so the date lists keep one entry per code: two groups give
    // "10031+1" with dates "d1+d2".
    auto d = [](const std::string& s) {
      std::string l = DateLongue(s);
      return l.empty() ? std::string(kNeant) : l;
    };
    lc += (lc.empty() ? "" : "+") + CodeCouverture(g);
    l1 += (l1.empty() ? "" : "+") + d(g[1]);
    l2 += (l2.empty() ? "" : "+") + d(g[2]);
  }
  w("Codes_couverture", lc);
  w("Périodes_AMO_1"_w, l1);
  w("Périodes_AMO_2"_w, l2);
  // Field 15 of group 104 is read as a number; 0 writes none of the service keys.
  long service = NombreChamp(Droit(n, im, 104, 15));
  std::string s16 = Droit(n, im, 104, 16), s17 = Droit(n, im, 104, 17);
  if (service != 0) {
    w("Code_serviceAMO", std::to_string(service));
    w("Période_serviceAMO_1"_w, Court(s16));
    w("Période_serviceAMO_2"_w, Court(s17));
  }
  // These four service codes alone let fields 16 and 17 of group 104 give the AMC period.
  bool cmuService = service == 1 || service == 2 || service == 3 || service == 10;
  std::vector<GroupeCarte> g107 = GroupesBloc(n, im, 107), g108 = GroupesBloc(n, im, 108),
                           g109 = GroupesBloc(n, im, 109);
  std::string a1, a2;
  bool amc = false;
  // Source of the AMC period: with a group 107, the service period when cmuService holds, else the
  // first group 108. Without one, the first group 109 (fields 5 and 6), else the service period.
  // None of these writes no AMC period.
  if (!g107.empty()) {
    if (cmuService) {
      a1 = s16, a2 = s17, amc = true;
    } else if (!g108.empty()) {
      a1 = g108[0][1], a2 = g108[0][2], amc = true;
    }
  } else if (!g109.empty()) {
    a1 = g109[0][5], a2 = g109[0][6], amc = true;
  } else if (cmuService) {
    a1 = s16, a2 = s17, amc = true;
  }
  if (amc) {
    w("Période_AMC_1"_w, Court(a1));
    w("Période_AMC_2"_w, Court(a2));
  }
}

// The INS-C keys of beneficiary |n| (section |w|).
void ClesINSC(const Contexte& c, int n, const Ecrivain& w) {
  std::string numero, cle;
  // Keys are written only when INSCBeneficiaire returns 1.
  if (INSCBeneficiaire(n, c.droits, &numero, &cle) == 1) {
    w("Numéro_INSC"_w, numero);
    w("Clé_INSC"_w, cle);
  }
}

void Boite(std::string_view message, std::string_view titre, unsigned style) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, style);
}

bool Ecrire(std::string_view chemin, const FichierIni& f) {
  std::string err;
  // On success NoterCreationFichier records the file. On failure a message box gives the path and
  // the error text, and false lets the caller stop.
  if (plat::remplacerFichier(chemin, f.texte(), &err)) {
    NoterCreationFichier(chemin);
    return true;
  }
  Boite(plat::chaine("Erreur d'écriture du fichier "_w) + std::string(chemin) + " : " + err,
        "Fichier patient", plat::MB_ICONERROR);
  return false;
}

// The patient register "CV_<key>.par" in the layout of "CV.par".
void EcrireRegistreCV(const FichierIni& p, Graphie g, const std::string& nom) {
  // Reads from the built Patient.par in its own spelling; a missing key reads as "".
  auto lire = [&](std::string_view s, std::string_view k) {
    const std::string* v = p.lire(Graphier(s, g), Graphier(k, g));
    return v ? *v : std::string();
  };
  FichierIni cv;
  // With siNonVide an empty value writes nothing; without it the key is written even when empty.
  auto mettre = [&](std::string_view s, std::string_view k, const std::string& v, bool siNonVide) {
    if (siNonVide && v.empty()) return;
    cv.ecrire(s, k, v);
  };
  // The register uses unaccented section and key names whatever the spelling of Patient.par.
  const char* B = "Beneficiaire";
  mettre(B, "Nom", lire(kBenef, "Nom"), false);
  mettre(B, "Prenom", lire(kBenef, "Prénom"_w), false);
  mettre(B, "Date_de_naissance", lire(kBenef, "Date_de_naissance"), false);
  mettre(B, "Rang_gemellaire", lire(kBenef, "Rang_gémellaire"_w), false);
  mettre(B, "Qualite", lire(kBenef, "Qualité"_w), false);
  mettre(B, "Numero_individuel", lire(kBenef, "Numéro_individuel"_w), true);
  mettre(B, "Cle_individuel", lire(kBenef, "Clé_individuel"_w), true);
  const char* A = "Assure";
  mettre(A, "Nom", lire(kAssure, "Nom"), true);
  mettre(A, "Prenom", lire(kAssure, "Prénom"_w), true);
  mettre(A, "Date_de_naissance", lire(kAssure, "Date_de_naissance"), true);
  mettre(A, "Rang_gemellaire", lire(kAssure, "Rang_gémellaire"_w), true);
  mettre(A, "Numero", lire(kAssure, "Numéro"_w), false);
  mettre(A, "Cle", lire(kAssure, "Clé"_w), false);
  const char* M = "Medico_administratif";
  mettre(M, "Code_regime", lire(kMedico, "Code_régime"_w), false);
  mettre(M, "Caisse_gestionnaire", lire(kMedico, "Caisse_gestionnaire"), false);
  mettre(M, "Centre_gestionnaire", lire(kMedico, "Centre_gestionnaire"), false);
  std::string liste = lire(kBenef, "Codes_couverture");
  // A list of at least two characters takes the list keys; a shorter or absent one falls back to
  // the single code and period.
  if (liste.size() >= 2) {
    mettre(B, "Codes_couverture", liste, false);
    mettre(B, "Periodes_AMO_1", lire(kBenef, "Périodes_AMO_1"_w), true);
    mettre(B, "Periodes_AMO_2", lire(kBenef, "Périodes_AMO_2"_w), true);
  } else {
    mettre(B, "Code_couverture", lire(kBenef, "Code_couverture"), true);
    mettre(B, "Periode_AMO_1", lire(kBenef, "Période_AMO_1"_w), true);
    mettre(B, "Periode_AMO_2", lire(kBenef, "Période_AMO_2"_w), true);
  }
  mettre(B, "Fin_AMO", lire(kBenef, "Fin_AMO"), true);
  mettre(B, "Code_serviceAMO", lire(kBenef, "Code_serviceAMO"), true);
  mettre(B, "Periode_serviceAMO_1", lire(kBenef, "Période_serviceAMO_1"_w), true);
  mettre(B, "Periode_serviceAMO_2", lire(kBenef, "Période_serviceAMO_2"_w), true);
  mettre("Assurance", "Alsace_Moselle", lire("Assurance", "Alsace_Moselle"), true);
  mettre(B, "ADR_AMO", lire(kBenef, "ADR_AMO"), true);
  mettre(B, "ADR_DateTime", lire(kBenef, "ADR_DateTime"), true);
  mettre(B, "Adresse", lire(kBenef, "Adresse"), true);
  std::string dossier = RepertoireTravail("CV");
  (void)plat::creerDossier(dossier, true);  // else the write below fails, and says so
  Ecrire(dossier + "/CV_" + nom + ".par", cv);
}

// The complementary-body register "AMC_<key>.par" (AMC rights open).
void EcrireRegistreAMC(const FichierIni& p, Graphie g, const std::string& nom) {
  auto lire = [&](std::string_view k) {
    const std::string* v = p.lire(Graphier(kBenef, g), Graphier(k, g));
    return v ? *v : std::string();
  };
  // Comparing the unaccented form lets "Séparée" match in either spelling of Patient.par.
  bool separee = Graphier(lire("Gestion"), Graphie::SansAccents) == "Separee";
  FichierIni amc;
  auto mettre = [&](std::string_view k, const std::string& v, bool siNonVide) {
    if (siNonVide && v.empty()) return;
    amc.ecrire("AMC", k, v);
  };
  // Attestation is always written as "N".
  mettre("Attestation", "N", false);
  mettre("Gestion", lire("Gestion"), false);
  if (separee) {
    mettre("Organisme", lire("Code_mutuelle"), false);
    mettre("Adherent", lire("Adhérent"_w), false);
  } else {
    mettre("Mutuelle", lire("Code_mutuelle"), false);
    mettre("Organisme", lire("Organisme_AMC"), true);
  }
  mettre("Traitement", lire("Traitement_AMC"), false);
  mettre("Aiguillage_STS", lire("Aiguillage_STS"), true);
  mettre("Routage", lire("Routage"), true);
  mettre("Identifiant_hote", lire("Identifiant_hôte"_w), true);
  mettre("Domaine", lire("Domaine"), true);
  mettre("Date1", lire("Période_AMC_1"_w), false);
  mettre("Date2", lire("Période_AMC_2"_w), false);
  std::string dossier = RepertoireTravail("CV");
  (void)plat::creerDossier(dossier, true);  // else the write below fails, and says so
  std::string chemin = dossier + "/AMC_" + nom + ".par";
  std::string ancien;
  // Asks only when a register exists and differs from the new text. An absent or identical
  // register is written directly, and a refusal leaves the old one untouched.
  if (plat::lireFichier(chemin, &ancien) && ancien != amc.texte()) {
    // The question names the old number, read from "Organisme" or "Mutuelle" according to the old
    // management, and the card's "Code_mutuelle".
    std::string gAncienne = plat::lireProfil(chemin, "AMC", "Gestion", "", 64);
    bool sepAncienne = Graphier(gAncienne, Graphie::SansAccents) == "Separee";
    std::string numAncien =
        plat::lireProfil(chemin, "AMC", sepAncienne ? "Organisme" : "Mutuelle", "", 64);
    std::string q = "Voulez-vous remplacer :\n";
    q += sepAncienne ? "- l'AMC " : "- la mutuelle  ";
    q += numAncien;
    q += sepAncienne ? " en gestion séparée (en base), par :\n"_w
                     : " en gestion unique (en base), par :\n";
    q += separee ? "- l'AMC " : "- la mutuelle  ";
    q += lire("Code_mutuelle");
    q += separee ? " en gestion séparée (en carte) ?"_w : " en gestion unique (en carte) ?";
    bool oui = false;
    PoserQuestion(q, "AMC déjà définie en base"_w, plat::MB_ICONQUESTION, true, &oui);
    if (!oui) return;
  }
  Ecrire(chemin, amc);
}

// ---- The writer's steps --------------------------------------------------------------------

// The chosen beneficiary and its insured person.
struct Choix {
  int rang = 1;              // the chosen beneficiary, from 1
  int rangAssure = 0;        // the insured person among the beneficiaries; 0 when none is
  bool assureAutre = false;  // the insured person is another beneficiary
};

// The insured person's régime, fund and centre, and its managing organism.
struct Organisme {
  std::string regime, caisse, centre;  // on 2, 3 and 4 characters
  std::string libelle;                 // the organism's label
  bool inconnu = false;                // "INCONNU" with Verif_Patient: no "Centre" is written
};

// The current card and rights images, read once, at the reference date.
Contexte LireImagesPatient() {
  // Both images are views of g_cartes, so every later step sees the same card and rights as read
  // here.
  Contexte c;
  c.carte = g_cartes.carteVitale.octets;
  c.droits = g_cartes.droitsVitale.octets;
  c.g4 = GroupesCarte(c.carte, 4);
  // Only groups 5 whose field 7 is all digits count as beneficiaries, and ranks number this
  // filtered list.
  for (GroupeCarte& g : GroupesCarte(c.carte, 5))
    if (plat::queDesChiffres(g[7])) c.g5.push_back(std::move(g));
  c.g7 = GroupesCarte(c.carte, 7);
  // More than one group 4 means one group 4 per beneficiary, taken by rank in Groupe4.
  c.quatreParBenef = c.g4.size() > 1;
  c.ref = Droits_DateReference();
  c.graphie = GraphieDisposition(Disposition::Patient);
  return c;
}

// A card without beneficiary or insured person gives no patient: said, so
// the command ends in error rather than without a result.
bool ImagesAvecPatient(const Contexte& c) {
  // Both a beneficiary and a group 4 are needed; otherwise a box names the part that is missing.
  if (!c.g5.empty() && !c.g4.empty()) return true;
  Boite(c.g5.empty() ? "Aucun bénéficiaire dans la carte Vitale"_w
                     : "Aucun assuré dans la carte Vitale"_w,
        kTitreVitaleErronee, plat::MB_ICONERROR);
  return false;
}

// The rank "Rang" of the settings capped at the beneficiaries, and the
// insured person: the same rank when the card holds a group 4 per
// beneficiary, else the first beneficiary of quality 0.
Choix ChoisirPatient(const Contexte& c) {
  Choix ch;
  int nb = static_cast<int>(c.g5.size());
  // The rank is clamped: 0 gives 1, and 5 with three beneficiaries gives 3. Callers make sure nb
  // is at least 1 first.
  ch.rang = Lire(kBeneficiaireRang);
  if (ch.rang < 1) ch.rang = 1;
  if (ch.rang > nb) ch.rang = nb;
  if (c.quatreParBenef) {
    ch.rangAssure = ch.rang;
  } else {
    // The first beneficiary whose quality reads as 0 is the insured person; when none does,
    // rangAssure stays 0.
    for (int i = 1; i <= nb && ch.rangAssure == 0; ++i)
      if (NombreChamp(c.g5[i - 1][7]) == 0) ch.rangAssure = i;
  }
  // True only for a different, existing rank, so the insured person's identity is then taken from
  // that beneficiary's group 5.
  ch.assureAutre = ch.rangAssure != 0 && ch.rangAssure != ch.rang && ch.rangAssure <= nb;
  return ch;
}

// The régime and the managing organism of |g4|: a removed régime or an
// organism the table "An3_421" does not know refuses the patient (false,
// said); "INCONNU" with Verif_Patient on is only reported.
bool ControlerOrganisme(const GroupeCarte& g4, Organisme* o) {
  // Fields are padded to 2, 3 and 4 digits: régime "1" becomes "01".
  o->regime = Zeros(g4[4], 2);
  o->caisse = Zeros(g4[5], 3);
  o->centre = Zeros(g4[6], 4);
  // These two régimes are refused with a message, and nothing is written.
  if (o->regime == "09" || o->regime == "12") {
    Boite(o->regime == "09"
              ? "Le régime Banque de France a été supprimé"_w
              : "Le régime Chambre de Commerce et d'Industrie de Paris (CCIP) a été supprimé"_w,
          kTitreVitaleErronee, plat::MB_ICONERROR);
    return false;
  }
  std::string details =
      plat::chaine("\nRégime : "_w) + o->regime + "\nCaisse : " + o->caisse +
      "\nCentre : " + o->centre +
      plat::chaine("\n\nEn mode dégradé ou SESAM sans Vitale, vérifiez votre saisie."_w) +
      plat::chaine("\n(sinon procédez à la mise à jour de la table des organismes dest.) "_w);
  // A régime, fund and centre with no line in An3_421 refuses the patient, and the message shows
  // the three codes.
  if (!ChercherOrganisme(o->regime, o->caisse, o->centre, &o->libelle)) {
    Boite("Caisse ou/et centre gestionnaire incorrects :" + details, kTitreVitaleErronee,
          plat::MB_ICONERROR);
    return false;
  }
  // Only the label "INCONNU" with kVerifPatient set records a warning; the patient is kept, and
  // ClesCarteEtRegime then omits "Centre".
  o->inconnu = o->libelle == "INCONNU" && Lire(kVerifPatient);
  if (o->inconnu)
    EnregistrerSignalement(
        plat::chaine(
            "Caisse ou/et centre gestionnaire non référencés dans la table des organismes :"_w) +
            details,
        kTitreVitaleErronee, plat::MB_ICONWARNING, true);
  return true;
}

// The ranks: the chosen beneficiary, whether it holds the card, the insured
// person and the number of beneficiaries.
void ClesRangs(const Contexte& c, const Choix& ch, FichierIni* f) {
  Ecrivain wB{f, c.graphie, std::string(kBenef)}, wA{f, c.graphie, std::string(kAssure)},
      wM{f, c.graphie, std::string(kMedico)};
  // Porteur is "1" only for rank 1.
  wB("Rang", std::to_string(ch.rang));
  wB("Porteur", ch.rang == 1 ? "1" : "0");
  // The insured rank is 0 when ChoisirPatient found none.
  wA("Rang", std::to_string(ch.rangAssure));
  wM("Nbenef", std::to_string(c.g5.size()));
}

// The card, the insured person's number (in both sections) and the
// régime, fund, centre and organism.
void ClesCarteEtRegime(const Contexte& c, const Choix& ch, const Organisme& o, FichierIni* f) {
  Ecrivain wB{f, c.graphie, std::string(kBenef)}, wA{f, c.graphie, std::string(kAssure)},
      wM{f, c.graphie, std::string(kMedico)};
  const GroupeCarte& g4 = Groupe4(c, ch.rang);
  std::string_view im = c.droits;
  bool present = false;
  // |present| distinguishes a present empty field, which is still written, from an absent one,
  // which writes no key.
  std::string typeCarte = Droit(ch.rang, im, 101, 1, &present);
  if (present) wM("Type_carte", typeCarte);
  std::string serie = Droit(ch.rang, im, 101, 2, &present);
  // The series number is padded to 12 digits.
  if (present) wM("Numéro_série"_w, Zeros(serie, 12));
  std::string validite = Court(Droit(ch.rang, im, 101, 3));
  if (!validite.empty()) wM("Date_validité"_w, validite);
  wA("Type_porteur", g4[1]);
  wA("Numéro"_w, g4[2]);
  wA("Clé"_w, g4[3]);
  wB("Numéro"_w, g4[2]);
  wB("Clé"_w, g4[3]);
  std::string libRegime = LibelleTable("Regimes", o.regime);
  if (!libRegime.empty()) wM("Régime"_w, libRegime);
  wM("Code_régime"_w, o.regime);
  wM("Caisse_gestionnaire", o.caisse);
  wM("Centre_gestionnaire", o.centre);
  if (!o.inconnu) wM("Centre", o.libelle);
  if (!g4[7].empty()) wM("Code_gestion", g4[7]);
}

// The proof of a file patient, Alsace-Moselle (the table of the régime, or
// a file patient that says so), maternity, third-party payment and the
// railway doctors' question.
void ClesAssuranceEtRemboursement(const Contexte& c, const Choix& ch, const Organisme& o,
                                  const std::string& codeCouv, FichierIni* f) {
  const int rang = ch.rang;
  std::string_view im = c.droits;
  const GroupeCarte* g7 = static_cast<std::size_t>(rang) <= c.g7.size() ? &c.g7[rang - 1] : nullptr;
  Ecrivain wI{f, c.graphie, "IRIS"}, wS{f, c.graphie, "Assurance"},
      wR{f, c.graphie, "Remboursement"};
  // The nature is written only when field 5 of group 7 has more than one character and does not
  // start with a digit.
  if (g7 != nullptr && !(*g7)[5].empty() && (*g7)[5].size() > 1 && !std::isdigit((*g7)[5][0]))
    wI("Nature_pièce_justificative"_w, (*g7)[5]);
  // The four characters after the digit of the coverage code: "10031" gives "0031"; a code shorter
  // than five gives none.
  std::string code4 = codeCouv.size() >= 5 ? codeCouv.substr(1, 4) : std::string();
  bool alsace = g7 != nullptr && (*g7)[1] == "O";
  // Alsace-Moselle comes from field 1 of group 7 being "O", or else from the four-character code
  // appearing in the régime's TablAlMo label split on "+", "," and "-".
  if (!alsace && !code4.empty())
    for (const std::string& it : plat::decouper(LibelleTable("TablAlMo", o.regime), "+,-"))
      alsace = alsace || it == code4;
  if (alsace) wS("Alsace_Moselle", "O");
  if (!code4.empty() && CodeCouvertureMaternite(code4)) wS("Nature", "30");
  long specialite = NombreChamp(Lire(kPSCodeSpecialite));
  auto dans = [specialite](long a, long b) { return specialite >= a && specialite <= b; };
  // Specialties 19 and 21 are excluded even though they fall inside the first range.
  bool medecin = (dans(1, 23) || dans(31, 38) || dans(41, 49) || specialite == 53 ||
                  specialite == 54 || dans(69, 80)) &&
                 specialite != 19 && specialite != 21;
  bool amc = Droits_AMC(rang, im, c.ref);
  // Any of the three cases sets third-party payment on the compulsory part. Case B alone, without
  // a patient leaving CMU, sets it on the complementary part.
  bool casB = amc && (Droits_CMUC(rang, im) || Droits_IndicateurService(rang, im) == '1' ||
                      Droit(rang, im, 107, 1) == "75500017" || Droits_ACS(rang, im, c.ref) != 0);
  bool casA = medecin && Droits_ServiceTiersPayantAMO(rang, im, c.ref);
  // Case C needs field 10 of group 101 to be all digits and read as 9.
  bool casC = amc && NombreChamp(Droit(rang, im, 101, 10)) == 9 &&
              plat::queDesChiffres(Droit(rang, im, 101, 10));
  if (casA || casB || casC) wR("Tiers_payant_partie_obligatoire", "O");
  if (casB && !Droits_SortantCMUC(rang, im)) wR("Tiers_payant_partie_complémentaire"_w, "O");
  if (!code4.empty() && CodeCouvertureMedecinSNCF(code4)) wR("Médecin_SNCF"_w, "?");
}

// The insured person's identity when it is another beneficiary.
void ClesAssureAutre(const Contexte& c, const Choix& ch, FichierIni* f) {
  if (!ch.assureAutre) return;
  Ecrivain wA{f, c.graphie, std::string(kAssure)};
  const GroupeCarte& a = c.g5[ch.rangAssure - 1];
  wA("Nom", a[1]);
  if (!a[2].empty()) wA("Nom_naissance", a[2]);
  wA("Prénom"_w, a[3]);
  wA("Date_de_naissance", Long(a[5]));
  wA("Rang_gémellaire"_w, a[6]);
}

// The work-accident organisms of group 103 and their identifiers (a number
// for an organism "01...", else a date).
void ClesAccidentTravail(const Contexte& c, const Choix& ch, FichierIni* f) {
  std::string_view im = c.droits;
  // Nothing is written unless GroupeExiste finds group 103 in the rights image.
  if (!GroupeExiste(im, 103, 1)) return;
  Ecrivain wT{f, c.graphie, "AT"};
  const int rang = ch.rang;
  std::string o0 = Droit(rang, im, 103, 1), o1 = Droit(rang, im, 103, 4),
              o2 = Droit(rang, im, 103, 7);
  // For an organism starting with "01" the identifier is padded to nine digits. Otherwise it is
  // converted by DateLongue, and kept as it is when that gives nothing.
  auto ident = [](const std::string& org, std::string id) {
    if (org.rfind("01", 0) == 0) return Zeros(id, 9);
    std::string l = DateLongue(id);
    return l.empty() ? id : l;
  };
  wT("Organisme_0", o0);
  wT("Organisme_1", o1);
  std::string i1 = Droit(rang, im, 103, 6), i2 = Droit(rang, im, 103, 9);
  // Identifiers of one character or fewer are not written.
  if (i1.size() > 1) wT("Identifiant_1", ident(o1, i1));
  wT("Organisme_2", o2);
  if (i2.size() > 1) wT("Identifiant_2", ident(o2, i2));
}

// One section per beneficiary, with the exemption labels of "Patient0.par".
void SectionsBeneficiaires(const Contexte& c, FichierIni* f) {
  std::string patient0 = CheminInterface("Patient0.par");
  // Patient0.par is checked once, and its labels are looked up per beneficiary section.
  bool avecPatient0 = plat::existeFichier(patient0);
  for (int n = 1; n <= static_cast<int>(c.g5.size()); ++n) {
    Ecrivain w{f, c.graphie, SectionNumerotee(kBenef, n)};
    std::string code;
    // Called with principal false, so each numbered section carries its own number and key and no
    // Clé_patient_INSC.
    ClesBeneficiaire(c, n, w, false);
    ClesDroits(c, n, w, &code);
    ClesPeriodes(c, n, w);
    ClesINSC(c, n, w);
    if (avecPatient0) {
      std::optional<std::string> exo =
          ChercherCleEchange(patient0, SectionNumerotee(kBenef, n), "LibelleExo_AMO");
      if (exo) w("LibelleExo_AMO", *exo);
    }
  }
}

// The patient in the trace pane and the patient zone.
void TracerPatient(const Contexte& c, const Choix& ch, const Organisme& o,
                   const std::string& codeCouv) {
  const int rang = ch.rang;
  std::string_view im = c.droits;
  const GroupeCarte& g5 = c.g5[rang - 1];
  const GroupeCarte& g4 = Groupe4(c, rang);
  // Built from the same groups and coverage code as Patient.par, so the trace matches the file.
  std::string trace = plat::chaine("\nNom et prénom : "_w) + g5[1] + " " + g5[3] + " (" +
                      LibelleQualite(g5[7]) + ")";
  if (!g5[4].empty()) trace += "\nAdresse : " + g5[4];
  trace += "\nDate de naissance : " + Long(g5[5]);
  std::string ni = Droit(rang, im, 104, 9);
  if (!ni.empty()) trace += plat::chaine("\nNuméro d'immatriculation individuel : "_w) + ni;
  trace += plat::chaine("\nNuméro d'immatriculation : "_w) + g4[2] + " " + g4[3];
  trace += "\n" + LibelleTable("Regimes", o.regime) + "\n" + o.libelle;
  trace += Droits_AMO(rang, im, c.ref) ? "\nDroits AMO ouverts" : "\nDroits AMO fermés"_w;
  trace += Droits_AMC(rang, im, c.ref) ? "\nDroits AMC ouverts" : "\nDroits AMC fermés"_w;
  // Same ALD rule as ClesDroits: a first digit of 1, 2 or 3 in a code other than "0".
  char ald = codeCouv.empty() ? '0' : codeCouv[0];
  if (codeCouv != "0" && (ald == '1' || ald == '2' || ald == '3'))
    trace += "\nPatient présentant une ALD conditionnant le remboursement"_w;
  int mt = Droits_MedecinTraitant(rang, im);
  if (mt == 1) trace += "\nMédecin traitant déclaré"_w;
  if (mt == 0) trace += "\nMédecin traitant non déclaré"_w;
  if (ch.assureAutre) {
    const GroupeCarte& a = c.g5[ch.rangAssure - 1];
    trace += plat::chaine("\nNom et prénom de l'assuré : "_w) + a[1] + " " + a[3];
    trace += plat::chaine("\nDate de naissance de l'assuré : "_w) + Long(a[5]);
  }
  Tracer(trace);
  AfficherZonePatient(g5[1] + " " + g5[3] + " " + Long(g5[5]));
}

// The beneficiary's and the insured person's parts of the print record.
void RemplirImpressionPatient(const Contexte& c, const Choix& ch, const Organisme& o,
                              const std::string& codeCouv) {
  const int rang = ch.rang;
  std::string_view im = c.droits;
  const GroupeCarte& g5 = c.g5[rang - 1];
  const GroupeCarte& g4 = Groupe4(c, rang);
  // When the insured person is the beneficiary, the insured fields repeat the beneficiary's own
  // values.
  const GroupeCarte& a = ch.assureAutre ? c.g5[ch.rangAssure - 1] : g5;
  const std::string nir = Droit(rang, im, 104, 9);
  const char ald = codeCouv.empty() ? '0' : codeCouv[0];
  // Pairs are sent to MessagePanneau in vector order, so the two kGenreVider entries go out before
  // any field.
  std::vector<std::pair<int, std::string>> champs = {
      {kGenreViderBenef, ""},
      {kGenreViderAssu, ""},
      {22, g5[1]},
      {23, g5[3]},
      {25, g5[4]},
      {26, g5[7]},
      {27, g4[2]},
      {28, g4[3]},
      {29, Long(g5[5])},
      {30, g5[6]},
      {31, Droits_AMO(rang, im, c.ref) ? "O" : "N"},
      {32, Droits_AMC(rang, im, c.ref) ? "O" : "N"},
      {55, codeCouv != "0" && (ald == '1' || ald == '2' || ald == '3') ? "O" : "N"},
      {56, codeCouv.substr(0, 4)},
      {57, g5[9]},
      {42, a[1]},
      {43, a[3]},
      {44, a[4]},
      {45, a[7]},
      {46, g4[2]},
      {47, g4[3]},
      {48, Long(a[5])},
      {49, a[6]},
      {51, o.regime},
      {52, o.caisse},
      {53, o.centre},
      {54, o.libelle},
  };
  // Birth name, individual number and its key are appended only when present.
  if (!g5[2].empty()) champs.push_back({33, g5[2]});
  if (!nir.empty()) {
    champs.push_back({34, nir});
    champs.push_back({35, Droit(rang, im, 104, 10)});
  }
  for (const auto& [genre, texte] : champs) MessagePanneau(genre, texte);
}

// The patient's keys of the settings for the invoicing, and the state of the
// previous invoice cleared.
void EcrireReglagesPatient(const Contexte& c, const Choix& ch, const Organisme& o,
                           const FichierIni& f) {
  const int rang = ch.rang;
  std::string_view im = c.droits;
  const GroupeCarte& g5 = c.g5[rang - 1];
  const GroupeCarte& g4 = Groupe4(c, rang);
  // An absent value is passed to EcrireCleSignalee as std::nullopt, distinct from an empty string.
  auto cfg = [](std::string_view s, std::string_view k, std::optional<std::string> v) {
    EcrireCleSignalee(s, k, v ? std::optional<std::string_view>(*v) : std::nullopt);
  };
  auto siNonVide = [](const std::string& v) {
    return v.empty() ? std::nullopt : std::optional<std::string>(v);
  };
  std::string ni = Droit(rang, im, 104, 9);
  std::string typeCarte = Droit(rang, im, 101, 1);
  std::string serie = Droit(rang, im, 101, 2);
  cfg(kBenef, "Nom", g5[1]);
  cfg(kBenef, "Nom_naissance", g5[2]);
  cfg(kBenef, "Prénom"_w, g5[3]);
  cfg(kBenef, "Qualité"_w, LibelleQualite(g5[7]));
  cfg(kBenef, "Adresse", siNonVide(g5[4]));
  cfg(kBenef, "Date_de_naissance", Long(g5[5]));
  cfg(kBenef, "Rang_gémellaire"_w, g5[6]);
  cfg(kBenef, "Numéro_individuel"_w, siNonVide(ni));
  cfg(kBenef, "Clé_individuel"_w,
      ni.empty() ? std::nullopt : std::optional<std::string>(Droit(rang, im, 104, 10)));
  // Identifiant_AMC is read back from the built file, where ClesDroits may have written it; when
  // absent, an empty string is passed.
  const std::string* idAmc = f.lire(Graphier(kBenef, c.graphie), "Identifiant_AMC");
  cfg(kBenef, "Identifiant_AMC", idAmc ? *idAmc : std::string());
  cfg(kBenef, "Garanties_effectives", g5[13]);
  // Code_couverture is set to "0" in the settings whatever the card's code.
  cfg(kBenef, "Code_couverture", std::string("0"));
  cfg(kMedico, "Type_carte", typeCarte);
  // Card types "T" and "D" give "53"; every other type gives "9".
  cfg(kMedico, "Fonction_carte", std::string(typeCarte == "T" || typeCarte == "D" ? "53" : "9"));
  cfg(kMedico, "Numéro_série"_w,
      serie.empty() ? std::nullopt : std::optional<std::string>(Zeros(serie, 12)));
  cfg(kMedico, "Code_régime"_w, o.regime);
  cfg(kMedico, "Caisse_gestionnaire", o.caisse);
  cfg(kMedico, "Centre_gestionnaire", o.centre);
  cfg(kMedico, "Code_gestion", g4[7]);
  cfg(kAssure, "Type_porteur", g4[1]);
  cfg(kAssure, "Numéro"_w, g4[2]);
  cfg(kAssure, "Clé"_w, g4[3]);
  if (ch.assureAutre) {
    const GroupeCarte& a = c.g5[ch.rangAssure - 1];
    cfg(kAssure, "Nom", a[1]);
    cfg(kAssure, "Nom_naissance", a[2]);
    cfg(kAssure, "Prénom"_w, a[3]);
    cfg(kAssure, "Date_de_naissance", Long(a[5]));
    cfg(kAssure, "Rang_gémellaire"_w, a[6]);
  } else {
    // When the insured person is the beneficiary, these four insured keys are passed as
    // std::nullopt.
    const std::string_view cles[] = {"Nom", "Prénom"_w, "Date_de_naissance", "Rang_gémellaire"_w};
    for (std::string_view k : cles) cfg(kAssure, k, std::nullopt);
  }
  // Set only for fund "999" with centre "9999"; otherwise the key is passed as std::nullopt.
  cfg("Fichiers", "Type_carte",
      o.caisse == "999" && o.centre == "9999" ? std::optional<std::string>("FSEDEMO/B2")
                                              : std::nullopt);
  std::string err;
  std::string fc = FichierConfig();
  // Each section removal that fails is reported through SignalerParametreNonEcrit, and the
  // remaining steps still run.
  if (!plat::supprimerSectionProfil(fc, "Assurance", &err)) SignalerParametreNonEcrit("Assurance");
  for (const char* k :
       {"Accident", "ALD", "Top_prevention_commune", "Qualifiant_prevention_commune"})
    cfg("Prestation", k, std::nullopt);
  cfg("Prescription", "Date", std::nullopt);
  const std::string_view sections[] = {kSectionPSSousTraitant, "AMO", "AMC"};
  for (std::string_view s : sections)
    if (!plat::supprimerSectionProfil(fc, s, &err)) SignalerParametreNonEcrit(s);
  // Set only when kSEFiTop is on.
  if (Lire(kSEFiTop)) {
    cfg("ADRi", "Automatique", std::string("O"));
    cfg("ADRi", "Toujours_appeler", std::string("O"));
  }
}

// The register name of the chosen beneficiary.
std::string NomRegistreChoisi(const Contexte& c, const Choix& ch) {
  const GroupeCarte& g5 = c.g5[ch.rang - 1];
  const GroupeCarte& g4 = Groupe4(c, ch.rang);
  // Uses the same beneficiary and group 4 as Patient.par, so the register name follows the chosen
  // rank.
  return NomRegistre(g5[1], g5[3], g5[5], g5[6], g4[2]);
}

// The patient register, and with AMC rights open the register of
// complementary bodies.
void EnregistrerPatient(const Contexte& c, const Choix& ch, const FichierIni& f) {
  const std::string nom = NomRegistreChoisi(c, ch);
  EcrireRegistreCV(f, c.graphie, nom);
  // The AMC register is written only with AMC rights open at the reference date.
  if (Droits_AMC(ch.rang, c.droits, c.ref)) EcrireRegistreAMC(f, c.graphie, nom);
}

}  // namespace

std::string CleRegistrePatientEnMemoire() {
  // Same images and choice as EcrirePatient, without writing. An empty result means no beneficiary
  // or no group 4.
  const Contexte c = LireImagesPatient();
  if (c.g5.empty() || c.g4.empty()) return {};
  return NomRegistreChoisi(c, ChoisirPatient(c));
}

// ---- The writer ----------------------------------------------------------------------------

bool EcrirePatient(std::string* clePatient) {
  // The images are read before the old file is removed.
  const Contexte c = LireImagesPatient();
  std::string chemin = CheminInterface("Patient.par");
  // The file always belongs to the last definition: the previous one goes
  // first. One that cannot be deleted is said; the write below replaces it.
  std::string errSuppression;
  bool absent = false;
  // An absent file is not an error. Any other failure is traced, and the later write replaces the
  // file.
  if (!plat::supprimerFichier(chemin, &errSuppression, &absent) && !absent)
    Tracer("-->" + errSuppression);
  // Tested after the removal, so a card without a patient leaves no Patient.par behind.
  if (!ImagesAvecPatient(c)) return false;
  const Choix ch = ChoisirPatient(c);
  // Checks first: a refused patient writes nothing.
  Organisme o;
  // A refused organism returns before any key is built, so nothing is written.
  if (!ControlerOrganisme(Groupe4(c, ch.rang), &o)) return false;
  FichierIni f;
  Ecrivain wB{&f, c.graphie, std::string(kBenef)};
  std::string codeCouv;
  // ClesRangs writes first, which fixes the order of the first three sections in the file.
  // ClesDroits must run before ClesAssuranceEtRemboursement because it fills codeCouv.
  ClesRangs(c, ch, &f);
  ClesBeneficiaire(c, ch.rang, wB, true);
  ClesCarteEtRegime(c, ch, o, &f);
  ClesDroits(c, ch.rang, wB, &codeCouv);
  ClesPeriodes(c, ch.rang, wB);
  ClesINSC(c, ch.rang, wB);
  ClesAssuranceEtRemboursement(c, ch, o, codeCouv, &f);
  ClesAssureAutre(c, ch, &f);
  ClesAccidentTravail(c, ch, &f);
  // Numbered sections come after all the sections of the chosen beneficiary.
  SectionsBeneficiaires(c, &f);
  // A failed write stops here, so the trace, settings and registers are not touched.
  if (!Ecrire(chemin, f)) return false;
  MiroirerSiFluxXml(chemin);
  TracerPatient(c, ch, o, codeCouv);
  RemplirImpressionPatient(c, ch, o, codeCouv);
  // The settings and registers read values back from |f|, so they must follow the building steps.
  EcrireReglagesPatient(c, ch, o, f);
  if (Lire(kEnregistrePatients)) EnregistrerPatient(c, ch, f);
  // The key is the chosen beneficiary's ClePatientCarte, which NomRegistreDeCle turns back into
  // the register name.
  if (clePatient) *clePatient = ClePatientCarte(c.g5[ch.rang - 1], Groupe4(c, ch.rang));
  return true;
}

}  // namespace qv
