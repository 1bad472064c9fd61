// affichage.cc - buffer dumps in panes and the invoice structure display.
#include "sesam/affichage.h"

#include "core/config.h"
#include "core/reglages.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/texte.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

bool DumpDetaille() {
  return Lire(kTerminalDetail);
}

// The result is AjouterOctets's own, passed through unchanged; the detail flag is read afresh for
// each dump.
bool DumpTampon(PanneauTexte& p, std::string_view tampon) {
  return AjouterOctets(p, TexteDump(tampon, DumpDetaille()));
}

void TracerTampon(std::string_view tampon) {
  TracerOctets(TexteDump(tampon, DumpDetaille()));
}

// TexteDumpChamp fills |texte| only when it finds the field, so a missing field or occurrence
// traces nothing at all, not even a blank line.
void TracerChamp(std::string_view tampon, uint16_t ident, int occurrence, int numero) {
  std::string texte;
  if (TexteDumpChamp(tampon, ident, occurrence, numero, &texte)) TracerOctets(texte);
}

// ---- Structures of the current invoice ----------------------------------------------

namespace {

// Each row ties a command number to its invoice part, its menu label, the name used in the markers
// and the title, and the file extension. Both lookups below scan these rows in order.
constexpr CommandeStructures kCommandes[] = {
    {140, PartieFacture::CV, "Afficher structures CV", "CV", ".cv"},
    {141, PartieFacture::SSV, "Afficher structures SSV", "SSV", ".ssv"},
    {142, PartieFacture::STS, "Afficher structures STS", "STS", ".sts"},
    {9142, PartieFacture::RSP, "Afficher structures RSP", "RSP", ".rsp"},
};

// When no row matches, the first row (CV) is returned, so callers always get a usable name and
// extension.
const CommandeStructures& commande(PartieFacture partie) {
  for (const auto& c : kCommandes)
    if (c.partie == partie) return c;
  return kCommandes[0];
}

constexpr std::string_view kGuillemetsOuvrants = "«««"_w;
constexpr std::string_view kGuillemetsFermants = "»»»"_w;

// Offset of the first marker group whose first field begins with |debut|
// (its start, or its end when |apres|), or npos.
std::size_t marqueur(std::string_view f, const std::string& debut, bool apres) {
  // Occurrences are counted from 1 until PositionGroupe reports an offset at or past the end,
  // meaning there are no more marker groups. A group whose first field does not match, or whose
  // group cannot be read, is skipped.
  for (int occ = 1;; ++occ) {
    const std::size_t pos = PositionGroupe(f, kGroupeMarqueur, occ);
    if (pos >= f.size()) return std::string_view::npos;
    std::string_view d;
    GroupeLu g;
    // The prefix test uses substr, so a field shorter than |debut| simply compares unequal instead
    // of failing.
    if (LireDonneesChamp(f, kGroupeMarqueur, occ, 1, &d) && d.substr(0, debut.size()) == debut &&
        LireGroupe(f, pos, &g))
      return apres ? g.suivant : pos;
  }
}

int occurrences(std::string_view f, uint16_t ident) {
  int n = 0;
  // Only matching identifiers are counted. The offsets passed to the callback are ignored.
  ParcourirGroupes(f, [&](uint16_t i, std::size_t, std::size_t) {
    if (i == ident) ++n;
    return false;
  });
  return n;
}

std::string_view entre(std::string_view f, std::size_t debut, std::size_t fin) {
  // An absent group gives npos, which is at least f.size(), so it yields an empty part. An end at
  // or before the start also yields empty: for example, debut 40 and fin 25 give {}. An end past
  // the buffer is clamped by substr.
  if (debut >= f.size() || fin <= debut) return {};
  return f.substr(debut, fin - debut);
}

}  // namespace

const CommandeStructures* CommandeAffichageStructures(int numero) {
  // This is a linear scan, so any number outside the four rows, such as 143, gives nullptr.
  for (const auto& c : kCommandes)
    if (c.numero == numero) return &c;
  return nullptr;
}

std::string_view PartieStructures(std::string_view f, PartieFacture partie) {
  const std::string nom = commande(partie).nom;
  std::string ouvrant(kGuillemetsOuvrants);
  ouvrant += nom;
  std::string fermant = nom;
  fermant += kGuillemetsFermants;
  // Both markers are searched for from the start of the file. If the closing marker lies before
  // the opening one, entre returns an empty part rather than a reversed range.
  const std::size_t debut = marqueur(f, ouvrant, true);
  const std::size_t fin = marqueur(f, fermant, false);
  if (debut != std::string_view::npos && fin != std::string_view::npos) return entre(f, debut, fin);

  // The count of STS result groups decides which occurrence of the identification group begins
  // each part, because each situation adds its own groups before the SSV part.
  const int situations = occurrences(f, kGroupeResultatSTS);
  switch (partie) {
    case PartieFacture::CV:
      return entre(f, PositionGroupe(f, kGroupeVitaleAssure, 1),
                   PositionGroupe(f, situations > 0 ? kGroupeIssueSTS : kGroupeIdentification, 1));
    case PartieFacture::SSV: {
      // For example, two or more situations give occurrence 3, one situation gives 2, and none
      // gives 1.
      const int occ = situations >= 2 ? 3 : situations == 1 ? 2 : 1;
      return entre(f, PositionGroupe(f, kGroupeIdentification, occ),
                   PositionGroupe(f, kGroupeRetourPaiement, 1));
    }
    case PartieFacture::STS:
      if (situations >= 2)
        return entre(f, PositionGroupe(f, kGroupeIssueSTS, 2),
                     PositionGroupe(f, kGroupeIdentification, 3));
      if (situations == 1)
        return entre(f, PositionGroupe(f, kGroupeIssueSTS, 1),
                     PositionGroupe(f, kGroupeIdentification, 2));
      return {};
    case PartieFacture::RSP:
      return entre(f, PositionGroupe(f, kGroupeRetourPaiement, 1), f.size());
  }
  // This is reached only for a value outside the four enumerators.
  return {};
}

std::string CheminTexteStructures(std::string_view cheminSsv, PartieFacture partie) {
  std::string chemin(cheminSsv);
  // The last four characters are compared without regard to case. For example, "f.SSV" becomes
  // "f.cv.txt" for CV, while "f.dat" keeps its name and becomes "f.dat.sts.txt" for STS.
  const std::size_t point = chemin.size() >= 4 ? chemin.size() - 4 : std::string::npos;
  if (point != std::string::npos && plat::egalSansCasse(chemin.substr(point), ".ssv"))
    chemin.resize(point);
  chemin += commande(partie).extension;
  chemin += ".txt";
  return chemin;
}

bool AfficherStructures(PartieFacture partie, std::string_view fichier,
                        std::string_view cheminSsv) {
  const std::string_view part = PartieStructures(fichier, partie);
  // The dump is built once and used for both the trace and the saved file, so the two always show
  // the same bytes.
  const std::string dump = TexteDump(part, DumpDetaille());
  TracerOctets("\n\n");
  TracerOctets(dump);

  // The off-screen pane: the same masking and line splitting as the trace.
  PanneauTexte ecran;
  std::string titre = plat::chaine("Blocs de données "_w);
  titre += commande(partie).nom;
  titre += " :";
  AjouterOctets(ecran, titre);
  AjouterOctets(ecran, dump);
  std::string contenu;
  std::string ligne;
  // LireLigne fails once |n| passes the last line. Every line, including the last, is written
  // followed by CRLF.
  for (std::size_t n = 0; LireLigne(ecran, n, &ligne); ++n) {
    contenu += ligne;
    contenu += "\r\n";
  }
  return plat::remplacerFichier(CheminTexteStructures(cheminSsv, partie), contenu);
}

}  // namespace qv
