// duplicata.cc - layouts, the pages of the duplicates, the quote and the
// prescription sheet, and the descriptor's update after a duplicate.
//
// Map: layout; page drawing (blocks, marks, the act table, titles); the
// prescription sheet; after the print.
#include "history/duplicata.h"

#include <algorithm>
#include <memory>

#include "core/config.h"
#include "invoicing/cache.h"
#include "invoicing/montants.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/verrou.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "teletrans/lots.h"

namespace qv {

namespace {

// ---- Layout -------------------------------------------------------------------------

struct ZoneDefaut {
  // Both the key looked up by LireZone and the layout-file section whose x, y, cx and cy override
  // these defaults.
  std::string_view section;
  int x, y, cx, cy;
};

// Zones of the standard form (FSE, DRE, quote).
constexpr ZoneDefaut kZonesStandard[] = {
    {"DuplicataPS", 8, 85, 90, 35},     {"DuplicataPSP", 185, 94, 24, 5},
    {"DuplicataPSP2", 164, 189, 16, 5}, {"DuplicataBNF", 55, 25, 90, 35},
    {"DuplicataADR", 8, 70, 0, 0},      {"DuplicataAMO", 158, 33, 0, 0},
    {"DuplicataNUF", 172, 5, 0, 0},     {"DuplicataDTF", 172, 12, 0, 0},
    {"DuplicataASS", 8, 127, 0, 0},     {"DuplicataASS2", 65, 140, 0, 0},
    {"DuplicataASS3", 88, 140, 0, 0},   {"DuplicataASS4", 115, 140, 0, 0},
    {"DuplicataASSM", 8, 147, 0, 0},    {"DuplicataASSM2", 160, 147, 0, 0},
    {"DuplicataASSA", 8, 155, 0, 0},    {"DuplicataASSA2", 160, 155, 0, 0},
    {"DuplicataETM1", 95, 127, 0, 0},   {"DuplicataETM2", 117, 127, 0, 0},
    {"DuplicataALDG", 55, 133, 0, 0},   {"DuplicataPDS1", 92, 161, 0, 0},
    {"DuplicataPDS2", 64, 172, 0, 0},   {"DuplicataPDS3", 37, 181, 0, 0},
    {"DuplicataPDS4", 62, 181, 0, 0},   {"DuplicataPDS5", 107, 181, 0, 0},
    {"DuplicataPDS6", 154, 181, 0, 0},  {"DuplicataPDS7", 198, 181, 0, 0},
    {"DuplicataNUM", 2, 208, 6, 35},    {"DuplicataDAT", 10, 208, 26, 35},
    {"DuplicataFSE", 82, 208, 30, 35},  {"DuplicataCOD", 40, 208, 30, 35},
    {"DuplicataDEN", 40, 214, 30, 35},  {"DuplicataRMO", 131, 208, 16, 35},
    {"DuplicataALD", 148, 208, 16, 35}, {"DuplicataQUA", 157, 208, 8, 35},
    {"DuplicataHON", 128, 208, 30, 35}, {"DuplicataTOT", 115, 244, 30, 5},
    {"DuplicataTPO", 88, 254, 0, 0},    {"DuplicataTPC", 192, 254, 0, 0},
    {"DuplicataMention", 10, 17, 0, 0},
};

// Zones of the laboratory form, where they differ.
constexpr ZoneDefaut kZonesLaboratoire[] = {
    {"DuplicataPS", 7, 89, 63, 31},      {"DuplicataPSP", 185, 94, 23, 5},
    {"DuplicataPSP2", 164, 189, 15, 5},  {"DuplicataBNF", 50, 28, 120, 30},
    {"DuplicataNUM", 0, 134, 6, 10},     {"DuplicataDAT", 3, 134, 16, 10},
    {"DuplicataDAT2", 187, 189, 16, 10}, {"DuplicataFSE", 25, 134, 16, 10},
    {"DuplicataFSE2", 46, 189, 16, 10},  {"DuplicataCOD", 43, 134, 66, 33},
    {"DuplicataCOD2", 5, 151, 66, 33},   {"DuplicataRMO", 41, 134, 16, 100},
    {"DuplicataALD", 148, 134, 16, 100}, {"DuplicataQUA", 166, 151, 16, 100},
    {"DuplicataTOT", 190, 162, 39, 5},
};

constexpr std::string_view kTitreNumero = "N°"_w;
constexpr std::string_view kTitreDent = "N° dent"_w;
constexpr std::string_view kTitreAffinee = "Codification affinée"_w;
constexpr std::string_view kTitrePrelevement = "Actes de prélèvement : "_w;
constexpr std::string_view kTitreBiologie = "Actes de biologie / codage affinés : "_w;
constexpr std::string_view kNumeroOrdonnance = "N° :"_w;
constexpr std::string_view kSoinsGratuits = "NB : en rapport avec les soins médicaux gratuits"_w;

// The three exoneration points of "DuplicataPREV", read in turn.
constexpr int kPrevX[] = {105, 167, 197};
// One y default shared by the three DuplicataPREV points; only their x defaults differ.
constexpr int kPrevY = 133;

// A missing or empty key gives |defaut|; otherwise strtol reads the leading base-10 number, so
// "12mm" gives 12, while "abc" (no digit consumed, fin stays at the start) also gives |defaut|.
int Entier(const plat::DocumentProfil& f, std::string_view section, std::string_view cle,
           int defaut) {
  const std::string* v = f.valeur(section, cle);
  if (v == nullptr || v->empty()) return defaut;
  char* fin = nullptr;
  const long n = std::strtol(v->c_str(), &fin, 10);
  return fin == v->c_str() ? defaut : static_cast<int>(n);
}

// Only the first character counts: 'O', 'o', '1', 'Y' or 'y' is true, any other non-empty value
// ("N", "0", "Non") is false, and a missing or empty key gives |defaut|.
bool OuiNon(const plat::DocumentProfil& f, std::string_view section, std::string_view cle,
            bool defaut) {
  const std::string* v = f.valeur(section, cle);
  if (v == nullptr || v->empty()) return defaut;
  return (*v)[0] == 'O' || (*v)[0] == 'o' || (*v)[0] == '1' || (*v)[0] == 'Y' || (*v)[0] == 'y';
}

// A zone in millimetres of the logical page.
struct Zone {
  int x = 0, y = 0, cx = 0, cy = 0;
};

// Defaults first, then each of x, y, cx and cy overridden on its own from the layout section of
// the same name; a section in neither table starts at all zeros.
Zone LireZone(const MiseEnPage& m, std::string_view section) {
  Zone z;
  auto chercher = [&](const auto& table) {
    for (const ZoneDefaut& d : table)
      if (d.section == section) {
        z = {d.x, d.y, d.cx, d.cy};
        return true;
      }
    return false;
  };
  // The laboratory table is searched only on the laboratory form, and a miss there falls back to
  // the standard table: on that form DuplicataDAT is (3, 134, 16, 10), while DuplicataASS, absent
  // from it, keeps the standard (8, 127).
  if (!(m.laboratoire && chercher(kZonesLaboratoire))) chercher(kZonesStandard);
  z.x = Entier(m.fichier, section, "x", z.x);
  z.y = Entier(m.fichier, section, "y", z.y);
  z.cx = Entier(m.fichier, section, "cx", z.cx);
  z.cy = Entier(m.fichier, section, "cy", z.cy);
  return z;
}

// ---- Page drawing -------------------------------------------------------------------

// The device geometry of one page of a layout.
class Page {
 public:
  // Holds references only: the surface and the layout must outlive the Page, which is why
  // PagesDuplicata's callback keeps its own copy of the layout.
  Page(SurfaceImpression& s, const MiseEnPage& m) : s_(s), m_(m) {}
  // Logical millimetres to device units, origin added before scaling; e.g. width 2480, cx 210, x
  // 8, ox 0 gives 2480*8/210 = 94 (integer division truncates). max(1, ...) keeps a zero scale
  // from dividing by zero.
  int X(int x) const { return s_.largeur() * (x + m_.ox) / std::max(1, m_.cx); }
  int Y(int y) const { return s_.hauteur() * (y + m_.oy) / std::max(1, m_.cy); }
  int L(int cx) const { return s_.largeur() * cx / std::max(1, m_.cx); }
  int H(int cy) const { return s_.hauteur() * cy / std::max(1, m_.cy); }
  // Character height, advance and line spacing in device units.
  int hauteur() const { return s_.hauteur() * m_.taille / (3 * std::max(1, m_.cy)); }
  // dx 6 gives a 2 mm advance.
  int avance() const { return s_.largeur() * m_.dx / (3 * std::max(1, m_.cx)); }
  // A positive |dy| (a column's own setting) replaces the layout's dy; 12 gives 4 mm.
  int interligne(int dy = 0) const {
    return s_.hauteur() * (dy > 0 ? dy : m_.dy) / (3 * std::max(1, m_.cy));
  }
  Zone zone(std::string_view section) const { return LireZone(m_, section); }
  // |t| at the point of zone |section|.
  int ecrire(std::string_view section, std::string_view t, int decalageX = 0) {
    const Zone z = zone(section);
    return s_.texte(X(z.x) + decalageX, Y(z.y), 0, hauteur(), t);
  }
  SurfaceImpression& s_;
  const MiseEnPage& m_;
};

// An index past the end gives "", so a short or empty list reads as blank.
std::string Item(const std::vector<std::string>& v, std::size_t i) {
  return i < v.size() ? v[i] : std::string();
}

// The NIR with a "-" before its two-character key.
std::string NirAvecCle(const std::string& n) {
  // Strings of two characters or fewer come back unchanged; "ABCDE" becomes "ABC-DE".
  if (n.size() <= 2) return n;
  return n.substr(0, n.size() - 2) + "-" + n.substr(n.size() - 2);
}

// Everything is clipped to the DuplicataPS zone between couper and finCoupure. The text starts 5
// device units in and 10 down: four lines at the layout spacing, then a gap of half a line, then
// the three codes at three-quarter height and spacing.
void BlocPraticien(Page& p, const qv_contexte_facture& r) {
  const Zone z = p.zone("DuplicataPS");
  SurfaceImpression& s = p.s_;
  s.couper(p.X(z.x), p.Y(z.y), p.L(z.cx), p.H(z.cy));
  const int x = p.X(z.x) + 5;
  int y = p.Y(z.y) + 10;
  const int h = p.hauteur(), l = p.interligne();
  s.texte(x, y, 0, h, Champ(r.ps.civilite) + " " + Champ(r.ps.nom) + " " + Champ(r.ps.prenom));
  y += l;
  s.texte(x, y, 0, h, Champ(r.ps.specialite));
  y += l;
  s.texte(x, y, 0, h, "Num. facturation : " + Champ(r.ps.num));
  y += l;
  s.texte(x, y, 0, h, "Id. national : " + Champ(r.ps.id_nat));
  y += l * 3 / 2;
  const int petite = h * 3 / 4;
  for (const std::string& t :
       {Champ(r.ps.codeConv), Champ(r.ps.codeZoneTarif), Champ(r.ps.codeZoneIK)}) {
    s.texte(x, y, 0, petite, t);
    y += l * 3 / 4;
  }
  s.finCoupure();
}

// Clipped to the DuplicataBNF zone; lines are 8 logical millimetres apart rather than the font
// spacing.
void BlocBeneficiaire(Page& p, const qv_contexte_facture& r, SorteForme sorte) {
  const Zone z = p.zone("DuplicataBNF");
  SurfaceImpression& s = p.s_;
  s.couper(p.X(z.x), p.Y(z.y), p.L(z.cx), p.H(z.cy));
  const int x = p.X(z.x) + 5;
  int y = p.Y(z.y) + 10;
  const int h = p.hauteur(), l = p.H(8);
  s.texte(x, y, 0, h, Champ(r.benef.nom) + " " + Champ(r.benef.prenom));
  y += l;
  s.texte(x, y, 0, h, NirAvecCle(Champ(r.benef.num)));
  y += l;
  s.texte(x, y, 0, h,
          Champ(r.benef.date_naissance) + (Drapeau(r.benef.ald) == 'O' ? " [ALD]" : ""));
  y += l;
  const std::string mutuelle = Champ(r.benef.mutuelle);
  // The DRE shows the mutual with its addressing; the other forms show the mutual only when it
  // holds no '-', and otherwise leave that line empty.
  if (sorte == SorteForme::DuplicataDRE)
    s.texte(x, y, 0, h, mutuelle + " " + Champ(r.benef.adressage));
  else if (mutuelle.find('-') == std::string::npos)
    s.texte(x, y, 0, h, mutuelle);
  s.finCoupure();
}

// Care nature 'M' or 'A' marks its own box with the accident date and stops; 'G' marks nothing.
// Any other value is treated as illness: DuplicataASS, then ASS2 with no accident date or ASS3
// plus the date in ASS4, then the exoneration marks.
void MarquesNature(Page& p, const qv_contexte_facture& r, const std::vector<std::string>& ald,
                   const std::vector<std::string>& exo) {
  const char nature = Drapeau(r.fse.code_assurance);
  const std::string accident = Champ(r.fse.acc_date);
  if (nature == 'M') {
    p.ecrire("DuplicataASSM", "X");
    p.ecrire("DuplicataASSM2", accident);
    return;
  }
  if (nature == 'A') {
    p.ecrire("DuplicataASSA", "X");
    p.ecrire("DuplicataASSA2", accident);
    return;
  }
  if (nature == 'G') return;
  p.ecrire("DuplicataASS", "X");
  if (accident.empty()) {
    p.ecrire("DuplicataASS2", "X");
  } else {
    p.ecrire("DuplicataASS3", "X");
    p.ecrire("DuplicataASS4", accident);
  }
  bool marque = false;
  // Every ALD item must hold a lowercase 'o'; an empty list is never "all ALD".
  const bool toutAld =
      !ald.empty() && std::all_of(ald.begin(), ald.end(), [](const std::string& a) {
        return a.find('o') != std::string::npos;
      });
  if (toutAld) {
    p.ecrire("DuplicataALDG", "X");
    marque = true;
  } else {
    // Only the first exoneration item counts, with its blanks removed: "7" gives point 0, "5"
    // point 1, any other non-empty value except "0" point 2, and "" or "0" no point.
    std::string code = Item(exo, 0);
    code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
    int rang = -1;
    if (code == "7")
      rang = 0;
    else if (code == "5")
      rang = 1;
    else if (!code.empty() && code != "0")
      rang = 2;
    if (rang >= 0) {
      // Point k is read from keys x(k+1) and y(k+1) of DuplicataPREV; e.g. " 5" gives rang 1, keys
      // x2 and y2, defaults (167, 133).
      const int x =
          Entier(p.m_.fichier, "DuplicataPREV", "x" + std::to_string(rang + 1), kPrevX[rang]);
      const int y = Entier(p.m_.fichier, "DuplicataPREV", "y" + std::to_string(rang + 1), kPrevY);
      p.s_.texte(p.X(x), p.Y(y), 0, p.hauteur(), "X");
      marque = true;
    }
  }
  // ETM2 when an ALD or exoneration mark was drawn, ETM1 otherwise.
  p.ecrire(marque ? "DuplicataETM2" : "DuplicataETM1", "X");
}

// The pathway code's index i selects zone DuplicataPDS(i+1): "09" marks PDS3. The codes are
// distinct, so at most one box is marked, and only "11" (PDS2) adds the doctor's name after its X.
void MarqueParcours(Page& p, const qv_contexte_facture& r) {
  static constexpr std::string_view kCodes[] = {"04", "11", "09", "02", "08", "05", "13"};
  const std::string code = Champ(r.mt.code_PdS);
  for (int i = 0; i < 7; ++i) {
    if (code != kCodes[i]) continue;
    const std::string section = "DuplicataPDS" + std::to_string(i + 1);
    const int x = p.ecrire(section, "X");
    if (code == "11") {
      const Zone z = p.zone(section);
      p.s_.texte(x + p.avance(), p.Y(z.y), 0, p.hauteur(),
                 Champ(r.mt.nom) + " " + Champ(r.mt.prenom));
    }
  }
}

// One column of the act table: the items |valeurs| from |premiere|, at most
// |lignes| rows, a second sub-column to the right when the box is too short.
void Colonne(Page& p, std::string_view section, const std::vector<std::string>& valeurs,
             std::size_t premiere, int lignes) {
  // Rows that do not fit the zone's height wrap into a sub-column cx further right. E.g. cy 35 on
  // a 3508-high page with cy 297 is 413 units, at 47 a line that makes 8 rows, so with 10 rows
  // rows 8 and 9 go at the top of sub-column 1.
  const Zone z = p.zone(section);
  // A section's own "dy" sets its line spacing; 0 or absent falls back to the layout's dy.
  const int l = p.interligne(Entier(p.m_.fichier, section, "dy", 0));
  const int parColonne = std::max(1, p.H(z.cy) / std::max(1, l));
  for (int k = 0; k < lignes && premiere + static_cast<std::size_t>(k) < valeurs.size(); ++k) {
    const std::string& v = valeurs[premiere + static_cast<std::size_t>(k)];
    const int sous = k / parColonne;
    p.s_.texte(p.X(z.x) + sous * p.L(z.cx), p.Y(z.y) + (k % parColonne) * l, 0, p.hauteur(), v);
  }
}

// The complementary amount of a DRE (cents): total - compulsory amount (when
// the compulsory part is in tiers payant) - the insured's payment.
int64_t MontantAMC(const qv_contexte_facture& r) {
  // Each amount starts at 0 and the parse results are discarded. E.g. total 5000, compulsory 3500
  // in tiers payant and 0 paid by the insured gives 1500; without tiers payant it gives 5000.
  int64_t total = 0, amo = 0, assure = 0;
  (void)LireMontant(Champ(r.hon.montant), &total);
  (void)LireMontant(Champ(r.hon.remb_AMO), &amo);
  (void)LireMontant(Champ(r.hon.paye_assu), &assure);
  return total - (Drapeau(r.fse.code_TP_O) == 'O' ? amo : 0) - assure;
}

// The title of the codification column.
std::string TitreCodification(const qv_contexte_facture& r) {
  // "N° dent" only for type 'D' with tooth numbers, the refined title only for 'A' with codes,
  // else "Codification".
  const char t = Drapeau(r.fse.type_num);
  if (t == 'D' && !Champ(r.fse.num_dent).empty()) return std::string(kTitreDent);
  if (t == 'A' && !Champ(r.fse.codes).empty()) return std::string(kTitreAffinee);
  return "Codification";
}

void Titres(Page& p, const qv_contexte_facture& r, SorteForme sorte, bool derniere) {
  SurfaceImpression& s = p.s_;
  const MiseEnPage& m = p.m_;
  const bool dre = sorte == SorteForme::DuplicataDRE;
  // The mention has a zone of its own: a fixed device point would land on the
  // beneficiary block of a page of another resolution.
  if (m.mention) {
    const Zone z = p.zone("DuplicataMention");
    s.texte(p.X(z.x), p.Y(z.y), 0, p.hauteur() * 3 / 2, kMentionDuplicata);
  }
  // On the laboratory form only the DRE gets titles, each one line above its zone, and the other
  // titles below are skipped.
  if (m.laboratoire) {
    if (!dre) return;
    for (const auto& [section, titre] :
         std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"DuplicataPS", "Praticien : "},
             {"DuplicataBNF", "Patient : "},
             {"DuplicataPSP", "Prescripteur : "},
             {"DuplicataPSP2", "Date : "},
             {"DuplicataNUM", kTitrePrelevement},
             {"DuplicataCOD", kTitreBiologie},
             {"DuplicataCOD2", "Actes B de biologie : "},
             {"DuplicataTOT", "Honoraires : "}}) {
      const Zone z = p.zone(section);
      s.texte(p.X(z.x), p.Y(z.y) - p.interligne(), 0, p.hauteur(), titre);
    }
    return;
  }
  // Standard form: a DRE always gets titles; the other documents get them only when
  // DuplicataFSETitres allows.
  if (!dre && !m.titres) return;
  const int l = p.interligne();
  if (m.blocPS && m.titrePS) {
    const Zone z = p.zone("DuplicataPS");
    s.texte(p.X(z.x), p.Y(z.y), 0, p.hauteur(), "Praticien : ");
  }
  {
    const Zone z = p.zone("DuplicataBNF");
    s.texte(p.X(z.x), p.Y(z.y), 0, p.hauteur(), "Patient : ");
  }
  for (const auto& [section, titre] :
       std::initializer_list<std::pair<std::string_view, std::string>>{
           {"DuplicataNUM", std::string(kTitreNumero)},
           {"DuplicataDAT", "Date"},
           {"DuplicataCOD", TitreCodification(r)},
           {"DuplicataFSE", "Actes"},
           {"DuplicataQUA", "Qualificatif"},
           {"DuplicataHON", "Honoraires"}}) {
    const Zone z = p.zone(section);
    // Column titles sit two lines above the first act row.
    s.texte(p.X(z.x), p.Y(z.y) - 2 * l, 0, p.hauteur(), titre);
  }
  // Total titles go only on the last page, where the totals are.
  if (!derniere) return;
  const Zone t = p.zone("DuplicataTOT");
  // Right-aligned so they end three character advances left of the total's zone: start = end -
  // LargeurTexte(character count, height).
  const int fin = p.X(t.x) - 3 * p.avance();
  s.texte(fin - LargeurTexte(kTitreTotalHonoraires.size(), p.hauteur()), p.Y(t.y), 0, p.hauteur(),
          kTitreTotalHonoraires);
  if (dre && Drapeau(r.fse.code_TP_C) == 'O') {
    constexpr std::string_view kTitreAMC = "Total remb. AMC : ";
    s.texte(fin - LargeurTexte(kTitreAMC.size(), p.hauteur()), p.Y(t.y) + l, 0, p.hauteur(),
            kTitreAMC);
  }
}

}  // namespace

// Splits on every '+', keeping empty items, so positions line up across lists: "A+ +B" gives "A",
// "", "B"; "A+" gives "A", ""; "" gives no items.
std::vector<std::string> ItemsActes(std::string_view liste) {
  std::vector<std::string> v;
  if (liste.empty()) return v;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t plus = liste.find('+', debut);
    // When no '+' is left, npos as the count takes the rest of the list.
    std::string item(liste.substr(debut, plus == std::string_view::npos ? plus : plus - debut));
    // An empty per-act value travels as one blank.
    if (item == " ") item.clear();
    v.push_back(item);
    if (plus == std::string_view::npos) break;
    debut = plus + 1;
  }
  return v;
}

// The layout file is unreadable or absent → an empty profile, so every key takes its default. Only
// the leading digits of the specialty count: "39x" gives 39 (laboratory), while "" or "x" gives
// -1.
MiseEnPage LireMiseEnPage(SorteForme sorte, std::string_view specialite) {
  MiseEnPage m;
  const std::string nom = sorte == SorteForme::Devis ? "Imprim2.par" : "Imprim.par";
  std::string chemin = plat::resoudreChemin(plat::dossierModule() + "/" + nom);
  if (!plat::existeFichier(chemin)) chemin = FichierConfig();
  std::string octets;
  if (plat::lireFichier(chemin, &octets)) m.fichier = plat::DocumentProfil::analyser(octets);
  std::size_t n = 0;
  while (n < specialite.size() && specialite[n] >= '0' && specialite[n] <= '9') ++n;
  const int spe = n > 0 ? std::atoi(std::string(specialite.substr(0, n)).c_str()) : -1;
  m.laboratoire = spe == 30 || spe == 39 || spe == 40;
  m.cx = Entier(m.fichier, "DuplicataEchelle", "cx", 210);
  m.cy = Entier(m.fichier, "DuplicataEchelle", "cy", 297);
  m.ox = Entier(m.fichier, "DuplicataOrigine", "x", 0);
  m.oy = Entier(m.fichier, "DuplicataOrigine", "y", 0);
  m.taille = Entier(m.fichier, "DuplicataPolice", "Taille", 12);
  m.dx = Entier(m.fichier, "DuplicataPolice", "dx", m.laboratoire ? 6 : 6);
  m.dy = Entier(m.fichier, "DuplicataPolice", "dy", m.laboratoire ? 12 : 12);
  // On the laboratory form these fixed values replace whatever the file says.
  if (m.laboratoire) {
    // 4 mm between lines, 2 mm a character, 24 rows a page.
    m.dx = 6;
    m.dy = 12;
    m.nbLignes = 24;
  } else {
    // At least 1 row, since PagesDuplicata divides by it for the page number.
    m.nbLignes = std::max(1, Entier(m.fichier, "DuplicataTableActes", "NbLignes", 10));
  }
  m.mention = OuiNon(m.fichier, kSectionParametres, "DuplicataMention", true);
  m.titres = OuiNon(m.fichier, kSectionParametres, "DuplicataFSETitres", true);
  m.titrePS = OuiNon(m.fichier, kSectionParametres, "DuplicataPS", true);
  // Unlike the three keys above, taken from the layout file, this setting is read through Lire.
  m.blocPS = Lire(kDuplicataPS);
  return m;
}

// The copy is shared by the callback's calls, and premiere_ligne, reset to 0 here, carries the
// page's first act row from one call to the next. With 23 acts and 10 rows, calls start at rows 0,
// 10 and 20; the third is the last and returns false.
RappelPage PagesDuplicata(const qv_contexte_facture& r, SorteForme sorte, const MiseEnPage& m) {
  auto copie = std::make_shared<qv_contexte_facture>(r);
  copie->fse.premiere_ligne = 0;
  return [copie, sorte, m](SurfaceImpression& s, int) {
    const qv_contexte_facture& c = *copie;
    Page p(s, m);
    const std::size_t premiere = c.fse.premiere_ligne;
    const std::vector<std::string> num = ItemsActes(Champ(c.fse.num));
    const std::vector<std::string> actes = ItemsActes(Champ(c.fse.actes));
    const std::vector<std::string> ald = ItemsActes(Champ(c.fse.ald));
    const std::vector<std::string> exo = ItemsActes(Champ(c.fse.exo));
    // The larger of the numbers and acts lists sets the row count; shorter columns simply stop
    // early in Colonne.
    const std::size_t nombre = std::max(num.size(), actes.size());
    const bool derniere = premiere + static_cast<std::size_t>(m.nbLignes) >= nombre;
    const bool fse = sorte != SorteForme::DuplicataDRE;

    // Device units, not layout positions; the number is premiere / nbLignes + 1.
    s.texte(8, 1, 0, p.hauteur(),
            "Page " + std::to_string(premiere / static_cast<std::size_t>(m.nbLignes) + 1));
    if (m.blocPS) BlocPraticien(p, c);
    BlocBeneficiaire(p, c, sorte);
    // Only the address before its first '\'; without one the whole address.
    p.ecrire("DuplicataADR", Champ(c.benef.adresse).substr(0, Champ(c.benef.adresse).find('\\')));
    p.ecrire("DuplicataAMO",
             Champ(c.assu.regime) + " " + Champ(c.assu.caisse) + " " + Champ(c.assu.centre));
    p.ecrire("DuplicataNUF", Champ(c.fse.fact_num));
    p.ecrire("DuplicataDTF", Champ(c.fse.fact_date));
    p.ecrire("DuplicataPSP", Champ(c.fse.presc_num));
    p.ecrire("DuplicataPSP2", Champ(c.fse.presc_date));
    if (fse) {
      MarquesNature(p, c, ald, exo);
      MarqueParcours(p, c);
    }
    const int n = m.nbLignes;
    Colonne(p, "DuplicataNUM", num, premiere, n);
    Colonne(p, "DuplicataDAT", ItemsActes(Champ(c.fse.dates)), premiere, n);
    Colonne(p, "DuplicataFSE", actes, premiere, n);
    Colonne(p, "DuplicataCOD", ItemsActes(Champ(c.fse.codes)), premiere, n);
    Colonne(p, "DuplicataDEN", ItemsActes(Champ(c.fse.num_dent)), premiere, n);
    Colonne(p, "DuplicataRMO", ItemsActes(Champ(c.fse.rmo)), premiere, n);
    Colonne(p, "DuplicataALD", ald, premiere, n);
    Colonne(p, "DuplicataQUA", ItemsActes(Champ(c.fse.qualif_d)), premiere, n);
    Colonne(p, "DuplicataHON", ItemsActes(Champ(c.fse.hono)), premiere, n);
    // Totals and the tiers-payant marks go only on the last page.
    if (derniere) {
      p.ecrire("DuplicataTOT", Champ(c.hon.montant));
      // The DRE prints the complementary amount one line under the total when the complementary
      // part is in tiers payant.
      if (!fse && Drapeau(c.fse.code_TP_C) == 'O') {
        const Zone z = p.zone("DuplicataTOT");
        s.texte(p.X(z.x), p.Y(z.y) + p.interligne(), 0, p.hauteur(), TexteMontant(MontantAMC(c)));
      }
      if (fse && Drapeau(c.fse.code_TP_O) == 'O') p.ecrire("DuplicataTPO", "X");
      if (fse && Drapeau(c.fse.code_TP_C) == 'O') p.ecrire("DuplicataTPC", "X");
    }
    // Titles come after the content, with the last-page flag deciding the total titles.
    Titres(p, c, sorte, derniere);
    if (derniere) return false;
    // Advancing the shared copy is what makes the next call draw the next rows.
    copie->fse.premiere_ligne += static_cast<uint32_t>(m.nbLignes);
    return true;
  };
}

// One page: the callback always returns false.
RappelPage PageOrdonnance(const qv_contexte_facture& r) {
  auto copie = std::make_shared<qv_contexte_facture>(r);
  return [copie](SurfaceImpression& s, int) {
    const qv_contexte_facture& c = *copie;
    // A grid 640 units wide scaled to the page, the same scale both ways.
    auto g = [&](int v) { return v * s.largeur() / 640; };
    const int h = g(12), a = g(5);
    // Each texte return gives the x where the next field on the line starts, a gap of |a| (or 2a)
    // further on.
    int x = s.texte(g(20), g(50), 0, h, Champ(c.benef.nom));
    x = s.texte(x + a, g(50), 0, h, Champ(c.benef.prenom));
    s.texte(x + 2 * a, g(50), 0, h, Champ(c.benef.date_naissance));
    x = s.texte(g(20), g(62), 0, h, kNumeroOrdonnance);
    x = s.texte(x + a, g(62), 0, h, Champ(c.benef.num));
    s.texte(x + 2 * a, g(62), 0, h, Champ(c.assu.regime) + " - caisse " + Champ(c.assu.caisse));
    s.texte(g(20), g(100), 0, h, "Date de la prestation : " + Champ(c.fse.fact_date));
    // The free-care note appears only for care nature 'G'.
    if (Drapeau(c.fse.code_assurance) == 'G') s.texte(g(20), g(112), 0, h, kSoinsGratuits);
    return false;
  };
}

// The folder itself is tried first, then the bin folder; an empty path from CheminDescripteur is
// skipped.
std::string TrouverDescripteurFacture(std::string_view dossier, std::string_view numero) {
  for (const std::string& d : {std::string(dossier), std::string(dossier) + "bak"}) {
    const std::string c = CheminDescripteur(d, numero, SorteHistorique::Facture);
    if (!c.empty() && plat::existeFichier(c)) return c;
  }
  return {};
}

bool ApresDuplicata(std::string_view dossier, std::string_view numero, Partie p, std::string* err) {
  VerrouDossier verrou;
  // The lock is taken before the descriptor is read, so the read and the write below see the same
  // file.
  if (!verrou.prendre(dossier, err)) return false;
  const std::string chemin = TrouverDescripteurFacture(dossier, numero);
  std::string octets;
  if (chemin.empty() || !plat::lireFichier(chemin, &octets, err)) {
    // A failure with no message of its own is reported as "descriptor not found".
    if (err != nullptr && err->empty()) *err = "descripteur introuvable";
    return false;
  }
  const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  const bool fse = p == Partie::FSE;
  const std::string* info = d.valeur(numero, "Info");
  std::string nouvelle = info != nullptr ? *info : std::string();
  // An existing Info gets " - " before the new mention; an empty or absent one takes the mention
  // alone.
  if (!nouvelle.empty()) nouvelle += " - ";
  nouvelle += fse ? kInfoDuplicataFSE : kInfoDuplicataDRE;
  std::vector<plat::CleProfil> cles = {{"Info", nouvelle}};
  const std::string cleErreur = fse ? "ErreurFSE" : "ErreurDRE";
  const std::string* erreur = d.valeur(numero, cleErreur);
  const bool enErreur = erreur != nullptr && !erreur->empty();
  // The part's error is reset to "0" only when one was recorded, and in the same write as Info.
  if (enErreur) cles.push_back({cleErreur, std::string("0")});
  if (!plat::ecrireClesProfil(chemin, numero, cles, err)) return false;

  // The descriptor says it; what follows can be redone from it.
  if (Lire(kExportFSE) && (enErreur || !fse)) {
    std::string e;
    if (!AjouterEnregistrement("FSE.par", numero, fse ? 'A' : 'B', "", &e))
      EcrireJournal("FSE.par non écrit"_w, numero, e);
  }
  // The folder where the descriptor was found, possibly the bin folder, is where the part file and
  // the cache entry are looked up.
  const std::string dossierDescripteur = chemin.substr(0, chemin.find_last_of('/'));
  if (Lire(kMarqueAcquitte)) {
    const std::string base = CheminDansDossier(dossierDescripteur, "File" + std::string(numero));
    // The part's file waiting as ".fs_" or ".dr_" is renamed to ".f__" or ".d__"; with no such
    // file nothing happens, and a failed rename is only logged.
    const std::string aside = base + (fse ? ".fs_" : ".dr_");
    std::string e;
    if (plat::existeFichier(aside) &&
        !plat::renommerFichier(aside, base + (fse ? ".f__" : ".d__"), true, &e))
      EcrireJournal("Facture non marquée"_w, numero, e);
  }
  // The cache entry is rebuilt from the folder after the descriptor was written, so it reflects
  // the new Info and error keys.
  if (CacheActif())
    (void)CacheRemplacer(dossierDescripteur, numero,
                         EntreeDuDossier(dossierDescripteur, numero, SorteHistorique::Facture));
  return true;
}

}  // namespace qv
