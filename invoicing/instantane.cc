/*
 * Keeps an invoice's snapshot file: marker buffers are built around each section's bytes, and a
 * section is found again either between its markers or, failing that, by where its groups fall in
 * the buffer. Saving the card reads nothing and starts the file over, after copying any present
 * snapshot to the .bak, which the restore renames back. Appending a section reads the whole file,
 * adds the opening marker, the content and the closing marker, and rewrites it through Ecrire.
 * Reading a section takes the file's bytes and hands them to TrouverSectionInstantane.
 */
#include "invoicing/instantane.h"

#include <cstdint>
#include <vector>

#include "core/config.h"
#include "core/reglages.h"
#include "invoicing/noms_dossier.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {
namespace {

using namespace plat::litteraux;

constexpr std::string_view kOuvre = "«««"_w;
constexpr std::string_view kFerme = "»»»"_w;

// A value outside the four enumerators gives "", so its markers would be the guillemets alone.
std::string_view Nom(SectionInstantane s) {
  switch (s) {
    case SectionInstantane::CV:
      return "CV";
    case SectionInstantane::SSV:
      return "SSV";
    case SectionInstantane::STS:
      return "STS";
    case SectionInstantane::RSP:
      return "RSP";
  }
  return {};
}

void Poser(std::string* err, std::string texte) {
  if (err) *err = std::move(texte);
}

// The well-formed groups of a buffer, in order, and where they stop.
struct Groupes {
  std::vector<GroupeLu> g;
  std::size_t fin = 0;

  // Reading stops at the first group LireGroupe does not accept; fin is then that group's offset,
  // so nothing after a torn group can belong to any section.
  explicit Groupes(std::string_view t) {
    GroupeLu lu;
    while (fin < t.size() && LireGroupe(t, fin, &lu)) {
      g.push_back(lu);
      fin = lu.suivant;
    }
  }
  // Index of occurrence |occ| of |ident| at or after index |de|; g.size()
  // when absent.
  std::size_t occurrence(uint16_t ident, int occ, std::size_t de = 0) const {
    // occ drops only on matching groups, so an occ of 0 or less never reaches 0 and returns
    // g.size().
    for (std::size_t i = de; i < g.size(); ++i)
      if (g[i].ident == ident && --occ == 0) return i;
    return g.size();
  }
  int compter(uint16_t ident) const {
    int n = 0;
    for (const GroupeLu& x : g) n += x.ident == ident;
    return n;
  }
  // Offset of group index |i|, or the end of the groups.
  std::size_t debut(std::size_t i) const { return i < g.size() ? g[i].debut : fin; }
};

// Whether group |g| is a marker whose text begins with |texte|.
bool EstMarqueur(std::string_view t, const GroupeLu& g, std::string_view texte) {
  if (g.ident != kGroupeMarqueur) return false;
  ChampLu c;
  if (!ChampDuGroupe(t, g, 1, &c)) return false;
  // A prefix match: a marker whose text carries more after the section name still counts.
  return t.substr(c.donnees, c.longueur).starts_with(texte);
}

// Only the first opening marker is tried; with no closing marker after it the result is false, and
// the caller falls back to ParGroupes. The section excludes both marker groups.
bool ParMarqueurs(std::string_view t, const Groupes& gs, SectionInstantane s,
                  std::string_view* section) {
  const std::string ouvre = MarqueurOuverture(s);
  const std::string ferme = MarqueurFermeture(s);
  for (std::size_t i = 0; i < gs.g.size(); ++i) {
    if (!EstMarqueur(t, gs.g[i], ouvre)) continue;
    for (std::size_t j = i + 1; j < gs.g.size(); ++j) {
      if (!EstMarqueur(t, gs.g[j], ferme)) continue;
      *section = t.substr(gs.g[i].suivant, gs.g[j].debut - gs.g[i].suivant);
      return true;
    }
    return false;
  }
  return false;
}

bool ParGroupes(std::string_view t, const Groupes& gs, SectionInstantane s,
                std::string_view* section) {
  // The count of STS-result groups picks the occurrences. For example, with one such group the SSV
  // section starts at the second group 1110 (occurrence sts + 1 = 2); with three it still starts
  // at occurrence 3.
  const int sts = gs.compter(kGroupeResultatSTS);
  std::size_t debut = gs.g.size(), fin = gs.g.size();
  switch (s) {
    case SectionInstantane::CV:
      debut = gs.occurrence(kGroupeVitaleAssure, 1);
      // The end is searched from debut, so an end group placed before the start is ignored; an
      // absent start already gives g.size() here.
      fin = gs.occurrence(sts > 0 ? kGroupeIssueSTS : kGroupeIdentification, 1, debut);
      break;
    case SectionInstantane::SSV:
      debut = gs.occurrence(kGroupeIdentification, sts >= 2 ? 3 : sts + 1);
      fin = gs.occurrence(kGroupeRetourPaiement, 1, debut);
      break;
    case SectionInstantane::STS:
      if (sts == 0) return false;
      debut = gs.occurrence(kGroupeIssueSTS, sts >= 2 ? 2 : 1);
      fin = gs.occurrence(kGroupeIdentification, sts >= 2 ? 3 : 2);
      // The STS end is counted from the buffer's start, not from debut, so an end found before the
      // start is replaced by the end of the groups.
      if (fin < debut) fin = gs.g.size();
      break;
    case SectionInstantane::RSP:
      // fin stays g.size(), so the section runs to the end of the well-formed groups.
      debut = gs.occurrence(kGroupeRetourPaiement, 1);
      break;
  }
  if (debut >= gs.g.size()) return false;
  *section = t.substr(gs.debut(debut), gs.debut(fin) - gs.debut(debut));
  return true;
}

bool Ecrire(const std::string& chemin, std::string_view octets, std::string* err) {
  return plat::remplacerFichier(chemin, octets, err);
}

}  // namespace

std::string MarqueurOuverture(SectionInstantane s) {
  std::string m(kOuvre);
  m += Nom(s);
  return m;
}

std::string MarqueurFermeture(SectionInstantane s) {
  std::string m(Nom(s));
  m += kFerme;
  return m;
}

// The field is its length then the text; the group is two zero bytes for identifier 0, then the
// field's length and the field.
std::string TamponMarqueur(std::string_view texte) {
  std::string champ;
  EcrireLongueur(texte.size(), &champ);
  champ += texte;
  std::string g(2, '\0');  // group 0
  EcrireLongueur(champ.size(), &g);
  g += champ;
  return g;
}

// For rang 2: the groups from the first 101 up to the first 104, then those from the second 104 up
// to the third 104 or the end. No 101 gives ""; a rang below 1 is read as 1; a rang past the last
// 104 keeps only the insured's part.
std::string DonneesCarteInstantane(std::string_view carte, int rang) {
  const Groupes gs(carte);
  const std::size_t debut = gs.occurrence(kGroupeVitaleAssure, 1);
  if (debut >= gs.g.size()) return {};
  const std::size_t premierBenef = gs.occurrence(kGroupeVitaleBeneficiaire, 1, debut);
  std::string d(carte.substr(gs.debut(debut), gs.debut(premierBenef) - gs.debut(debut)));
  const std::size_t benef = gs.occurrence(kGroupeVitaleBeneficiaire, rang < 1 ? 1 : rang, debut);
  if (benef < gs.g.size()) {
    // Searched from benef + 1, so the beneficiary's own group 104 is not taken as its end.
    const std::size_t suivant = gs.occurrence(kGroupeVitaleBeneficiaire, 1, benef + 1);
    d.append(carte.substr(gs.debut(benef), gs.debut(suivant) - gs.debut(benef)));
  }
  return d;
}

bool TrouverSectionInstantane(std::string_view octets, SectionInstantane s,
                              std::string_view* section) {
  const Groupes gs(octets);
  // Markers are tried first; the group positions serve only when they fail.
  return ParMarqueurs(octets, gs, s, section) || ParGroupes(octets, gs, s, section);
}

std::string CheminInstantane(std::string_view dossier, std::string_view numero) {
  const std::string n = NumeroFacture(numero);
  // NumeroFacture gives "" for a refused number, which every caller turns into its refusal
  // message.
  if (n.empty()) return {};
  return CheminDansDossier(dossier, "File" + n + ".ssv");
}

std::string CheminInstantaneBak(std::string_view dossier, std::string_view numero) {
  const std::string c = CheminInstantane(dossier, numero);
  return c.empty() ? c : c + ".bak";
}

bool InstantaneSauverCarte(std::string_view dossier, std::string_view numero,
                           std::string_view carte, int rang, std::string* err) {
  const std::string chemin = CheminInstantane(dossier, numero);
  if (chemin.empty()) {
    Poser(err, "Num\xE9ro de facture refus\xE9 : " + std::string(numero));
    return false;
  }
  const std::string ssv = plat::resoudreChemin(chemin);
  const std::string bak = plat::resoudreChemin(CheminInstantaneBak(dossier, numero));
  if (plat::existeFichier(ssv)) {
    if (!plat::copierFichier(ssv, bak, false, err)) return false;
  } else {
    // Without a snapshot, a .bak that is already absent is not an error; any other failure to
    // remove it stops the save before anything is written.
    bool absent = false;
    if (!plat::supprimerFichier(bak, err, &absent) && !absent) return false;
  }
  // The card section starts the file over: the previous content is not read, only kept in the
  // .bak.
  std::string octets = TamponMarqueur(MarqueurOuverture(SectionInstantane::CV));
  octets += DonneesCarteInstantane(carte, rang);
  octets += TamponMarqueur(MarqueurFermeture(SectionInstantane::CV));
  return Ecrire(ssv, octets, err);
}

bool InstantaneSauverCarte(std::string_view dossier, std::string_view numero,
                           std::string_view carte, std::string* err) {
  // The rank comes from the setting kBeneficiaireRang.
  return InstantaneSauverCarte(dossier, numero, carte, Lire(kBeneficiaireRang), err);
}

bool InstantaneAjouterSection(std::string_view dossier, std::string_view numero,
                              SectionInstantane s, std::string_view contenu, std::string* err) {
  const std::string chemin = CheminInstantane(dossier, numero);
  if (chemin.empty()) {
    Poser(err, "Num\xE9ro de facture refus\xE9 : " + std::string(numero));
    return false;
  }
  const std::string ssv = plat::resoudreChemin(chemin);
  std::string octets;
  // A missing file starts empty, so the append creates it; a failed read returns before any write.
  if (plat::existeFichier(ssv) && !plat::lireFichier(ssv, &octets, err)) return false;
  octets += TamponMarqueur(MarqueurOuverture(s));
  octets += contenu;
  octets += TamponMarqueur(MarqueurFermeture(s));
  return Ecrire(ssv, octets, err);
}

bool InstantaneAjouterFacture(std::string_view dossier, std::string_view numero,
                              std::string_view facture, std::string* err) {
  return InstantaneAjouterSection(dossier, numero, SectionInstantane::SSV, facture, err);
}

bool InstantaneAjouterSts(std::string_view dossier, std::string_view numero,
                          std::string_view facture, std::string_view sts, std::string* err) {
  std::string contenu(facture);
  contenu += sts;
  return InstantaneAjouterSection(dossier, numero, SectionInstantane::STS, contenu, err);
}

bool InstantaneRestaurer(std::string_view dossier, std::string_view numero, std::string* err) {
  const std::string chemin = CheminInstantane(dossier, numero);
  if (chemin.empty()) {
    Poser(err, "Num\xE9ro de facture refus\xE9 : " + std::string(numero));
    return false;
  }
  const std::string bak = plat::resoudreChemin(CheminInstantaneBak(dossier, numero));
  // Without a .bak the snapshot is left as it is and the result is true.
  if (!plat::existeFichier(bak)) return true;
  return plat::renommerFichier(bak, plat::resoudreChemin(chemin), true, err);
}

bool InstantaneLireSection(std::string_view dossier, std::string_view numero, SectionInstantane s,
                           std::string* octets, std::string* err) {
  // Cleared first, so every false return leaves the output empty.
  octets->clear();
  const std::string chemin = CheminInstantane(dossier, numero);
  if (chemin.empty()) {
    Poser(err, "Num\xE9ro de facture refus\xE9 : " + std::string(numero));
    return false;
  }
  std::string tout;
  if (!plat::lireFichier(chemin, &tout, err)) return false;
  std::string_view section;
  if (!TrouverSectionInstantane(tout, s, &section)) {
    Poser(err, "Section " + std::string(Nom(s)) + " absente de " + chemin);
    return false;
  }
  octets->assign(section);
  return true;
}

}  // namespace qv
