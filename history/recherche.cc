// recherche.cc - the search dialog.
#include "history/recherche.h"

#include <cstdlib>
#include <map>
#include <string>

#include "cards/insc.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

constexpr std::string_view kTitreRecherche = "Recherche multi-critère dans l'historique"_w;
constexpr std::string_view kGroupePatient = " Recherche sur les propriétés du patient "_w;
constexpr std::string_view kNirAssure = " NIR assuré"_w;
constexpr std::string_view kNirBeneficiaire = " NIR bénéficiaire"_w;
constexpr std::string_view kRegime = " Régime-caisse-centre"_w;
constexpr std::string_view kActeSaisi = " Code d'acte saisi par le PS";
constexpr std::string_view kDateActe = " Date d'acte entre le";
constexpr std::string_view kSansLimite = "Sans limite de dates";
constexpr std::string_view kSemaine = "Une semaine";
constexpr std::string_view kDeuxSemaines = "Deux semaines";
constexpr std::string_view kMois = "Le mois dernier";
constexpr std::string_view kDeuxMois = "Les deux derniers mois";
constexpr std::string_view kTroisMois = "Les trois derniers mois";
constexpr std::string_view kSemestre = "Le semestre dernier";
constexpr std::string_view kAnnee = "Durant l'année dernière"_w;

// Control values live in valeurs, keyed by control id and filled by modifier; controles() builds
// each control from them, so a rebuilt form shows what was entered.
class DialogueRecherche : public plat::DialogueUi {
 public:
  std::map<int, std::string> valeurs;

  std::string titre() const override { return std::string(kTitreRecherche); }
  std::vector<plat::ControleUi> controles() const override {
    using C = plat::ControleUi;
    std::vector<C> v;
    // Controls stack downwards from y = 4, each 12 high: a frame adds 14, and a criterion row or
    // the Depuis row adds 16.
    int y = 4;
    auto ctl = [&](int id, C::Genre g, std::string_view texte, int x, int cx) {
      C c;
      c.id = id, c.genre = g, c.texte = std::string(texte), c.x = x, c.y = y, c.cx = cx, c.cy = 12;
      if (g == C::Case) {
        // A check box: its caption is its first element, its value "1" or "0".
        c.elements = {std::string(texte)};
        c.texte = Coche(id) ? "1" : "0";
      } else if (g != C::Libelle && g != C::Cadre) {
        c.texte = Valeur(id);
      }
      return c;
    };
    auto cadre = [&](std::string_view t) {
      v.push_back(ctl(0, C::Cadre, t, 2, 300));
      y += 14;
    };
    // Places a check box at x 8, then up to two entries of kind g at x 140 and x 220; the second
    // entry is used only for date ranges.
    auto ligne = [&](int id, std::string_view libelle, C::Genre g, int id2, int id3 = 0) {
      v.push_back(ctl(id, C::Case, libelle, 8, 130));
      if (id2) v.push_back(ctl(id2, g, "", 140, 70));
      if (id3) v.push_back(ctl(id3, g, "", 220, 70));
      y += 16;
    };
    cadre(kGroupePatient);
    ligne(kRechNom, " Nom - prénom"_w, C::Texte, kRechNomTexte);
    ligne(kRechNaissance, " Date de naissance", C::Date, kRechNaissanceDate);
    ligne(kRechNirAssure, kNirAssure, C::Texte, kRechNirAssureTexte);
    ligne(kRechNirBeneficiaire, kNirBeneficiaire, C::Texte, kRechNirBeneficiaireTexte);
    ligne(kRechRegime, kRegime, C::Texte, kRechRegimeTexte);
    cadre(" Recherche sur la date des factures ");
    ligne(kRechDates, "Date entre le", C::Date, kRechDateDebut, kRechDateFin);
    // Depuis is built by hand: a check box plus a wider combo (150) that carries the list of eight
    // periods.
    v.push_back(ctl(kRechDepuis, C::Case, " Depuis", 8, 130));
    C liste = ctl(kRechDepuisListe, C::Combo, "", 140, 150);
    liste.elements = {std::string(kSansLimite), std::string(kSemaine),  std::string(kDeuxSemaines),
                      std::string(kMois),       std::string(kDeuxMois), std::string(kTroisMois),
                      std::string(kSemestre),   std::string(kAnnee)};
    v.push_back(liste);
    y += 16;
    cadre(" Recherche sur le code des actes ");
    ligne(kRechCodeSaisi, kActeSaisi, C::Texte, kRechCodeSaisiTexte);
    ligne(kRechCodeRemplacement, " Code acte de remplacement", C::Texte,
          kRechCodeRemplacementTexte);
    ligne(kRechDatesActe, kDateActe, C::Date, kRechDateActeDebut, kRechDateActeFin);
    return v;
  }
  // Stores the text as the port gives it; Coche treats a box as ticked only when its value is
  // exactly "1".
  void modifier(int id, std::string_view valeur) override { valeurs[id] = std::string(valeur); }
  // Every combination is accepted, including no ticked box at all; then no criterion is applied.
  bool okActif() const override { return true; }
  bool valider() override { return true; }
  void action(int) override {}

  bool Coche(int id) const {
    auto it = valeurs.find(id);
    return it != valeurs.end() && it->second == "1";
  }
  std::string Valeur(int id) const {
    auto it = valeurs.find(id);
    return it == valeurs.end() ? std::string() : it->second;
  }
};

}  // namespace

bool DemanderRecherche(CriteresRecherche* c) {
  DialogueRecherche d;
  // Anything but OK leaves *c untouched; after OK it is reset, so only the ticked criteria are
  // set.
  if (plat::ui().executerDialogue(d) != plat::IDOK) return false;
  *c = CriteresRecherche{};
  // For a ticked criterion, the text is cut to max characters and trailing spaces are removed; an
  // empty result leaves it unset. For example, "123 " in the regime field gives "123".
  auto texte = [&](int caseId, int id, std::optional<std::string>* out, std::size_t max) {
    if (!d.Coche(caseId)) return;
    std::string v = d.Valeur(id).substr(0, max);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    if (!v.empty()) *out = v;
  };
  // The name is normalised with "?" kept as a wildcard, then stripped of trailing spaces.
  if (d.Coche(kRechNom)) {
    std::string n = d.Valeur(kRechNomTexte);
    // "?" stays: it matches any character.
    (void)NormaliserNom(&n, "?");
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (!n.empty()) c->nom = n;
  }
  if (d.Coche(kRechNaissance)) {
    const std::string iso = DateIsoHistorique(d.Valeur(kRechNaissanceDate));
    if (!iso.empty()) c->dateNaissance = iso;
  }
  texte(kRechNirAssure, kRechNirAssureTexte, &c->nirAssure, 20);
  texte(kRechNirBeneficiaire, kRechNirBeneficiaireTexte, &c->nirBeneficiaire, 20);
  texte(kRechRegime, kRechRegimeTexte, &c->regimeCaisseCentre, 9);
  // A ticked range with a missing or unreadable end is open on that side: an end date of 20240131
  // alone gives ("00000000", "20240131"), and no dates at all give a range that covers every date.
  auto intervalle = [&](int caseId, int a, int b,
                        std::optional<std::pair<std::string, std::string>>* out) {
    if (!d.Coche(caseId)) return;
    std::string debut = DateIsoHistorique(d.Valeur(a)), fin = DateIsoHistorique(d.Valeur(b));
    if (debut.empty()) debut = "00000000";
    if (fin.empty()) fin = "99999999";
    *out = std::make_pair(debut, fin);
  };
  intervalle(kRechDates, kRechDateDebut, kRechDateFin, &c->dateFacture);
  if (d.Coche(kRechDepuis)) {
    const std::string v = d.Valeur(kRechDepuisListe);
    // The combo value is read as a number; 0 ("Sans limite de dates") and any value outside
    // kJoursDepuis leave depuis unset.
    const int i = v.empty() ? 0 : std::atoi(v.c_str());
    if (i > 0 && i < static_cast<int>(std::size(kJoursDepuis))) c->depuis = i;
  }
  texte(kRechCodeSaisi, kRechCodeSaisiTexte, &c->codeSaisi, 16);
  texte(kRechCodeRemplacement, kRechCodeRemplacementTexte, &c->codeRemplacement, 16);
  intervalle(kRechDatesActe, kRechDateActeDebut, kRechDateActeFin, &c->dateActe);
  return true;
}

}  // namespace qv
