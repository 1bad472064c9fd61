// retours.cc - the reception folder's shared pieces: the register of applied
// files, setting a file aside, the message window, dates.
//
// Map: reception folder and register; setting aside; message window; dates.
#include "teletrans/retours.h"

#include <algorithm>

#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "exchange/erreurs.h"
#include "exchange/evenements.h"
#include "invoicing/noms_dossier.h"
#include "logs/journal.h"
#include "logs/marqueurs.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The text pane of the returns' message window.
constexpr int kPanneauRetours = 0x4152;  // "AR"

}  // namespace

// Each separator ends one item, so adjacent separators give an empty item between them. For
// example "a\r\nb" cut at "\r\n" gives "a", "", "b". The test debut <= size lets a trailing
// separator still yield a final empty item.
std::vector<std::string> DecouperRetour(std::string_view liste, std::string_view separateurs) {
  std::vector<std::string> r;
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    const std::size_t fin = liste.find_first_of(separateurs, debut);
    // With fin at npos the length is npos, so substr takes the rest of the list.
    r.emplace_back(liste.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
    if (fin == std::string_view::npos) break;
    debut = fin + 1;
  }
  // Only a list that is wholly empty gives no item; "\n" alone still gives two empty items.
  if (r.size() == 1 && r[0].empty()) r.clear();
  return r;
}

// ---- Reception folder and register ------------------------------------------------------------

std::string DossierReception() {
  return RepertoireTravail("Réception"_w);
}

std::string PremierFichierRetour(std::string_view motif, std::size_t* restants) {
  // Only the first kFichiersRetourVus names as listed are kept, so with 100 waiting files
  // *restants reads 64.
  std::vector<std::string> noms = plat::listerFichiers(DossierReception(), motif);
  if (noms.size() > kFichiersRetourVus) noms.resize(kFichiersRetourVus);
  if (restants) *restants = noms.size();
  return noms.empty() ? std::string() : noms.front();
}

bool ArlEnAttente() {
  return !PremierFichierRetour("*.arl").empty();
}

bool RetourDejaApplique(std::string_view empreinte) {
  std::string contenu;
  // A missing or unreadable register counts as nothing applied.
  if (!plat::lireFichier(CheminDansDossier(DossierReception(), kNomRegistreRetours), &contenu))
    return false;
  // Lines are compared whole. The empty items that "\r\n" produces between lines never equal a
  // digest.
  for (const std::string& l : DecouperRetour(contenu, "\r\n"))
    if (l == empreinte) return true;
  return false;
}

bool NoterRetourApplique(std::string_view empreinte, std::string* err) {
  // A digest already present is not written twice, and this counts as success.
  if (RetourDejaApplique(empreinte)) return true;
  const std::string c = CheminDansDossier(DossierReception(), kNomRegistreRetours);
  std::string contenu;
  (void)plat::lireFichier(c, &contenu);
  // When the last line lacks its newline, one is added so the new digest lands on its own line.
  if (!contenu.empty() && contenu.back() != '\n') contenu += "\r\n";
  contenu += std::string(empreinte) + "\r\n";
  // The whole register is rewritten in one replacement, not appended to.
  return plat::remplacerFichier(c, contenu, err);
}

bool MettreDeCote(std::string_view nom, std::string_view extension, std::string* err) {
  const std::string dossier = DossierReception();
  const std::string source = CheminDansDossier(dossier, nom);
  std::string cible(nom);
  // For example "x.arl" becomes "x.ar_", or "x.err" when extension is "err". A name without a dot,
  // with or without an extension, gets its last character replaced: "abc" becomes "ab_".
  const std::size_t point = cible.rfind('.');
  if (!extension.empty() && point != std::string::npos)
    cible = cible.substr(0, point + 1) + std::string(extension);
  else if (!cible.empty())
    cible.back() = '_';
  const std::string chemin = CheminDansDossier(dossier, cible);
  std::string avant, apres;
  if (plat::existeFichier(chemin) && plat::lireFichier(source, &avant) &&
      plat::lireFichier(chemin, &apres) && avant == apres) {
    // A rename interrupted after the new name appeared: only the old goes.
    return plat::supprimerFichier(source, err);
  }
  if (plat::existeFichier(chemin)) {
    // The older one keeps a dated name; nothing is overwritten.
    const plat::DateHeure h = plat::horloge().maintenant();
    std::string date =
        cible + "." + DateDuJour() + plat::formater("%02d%02d%02d", h.heure, h.minute, h.seconde);
    std::string libre = date;
    for (int i = 1; plat::existeFichier(CheminDansDossier(dossier, libre)); ++i)
      libre = date + "." + std::to_string(i);
    // The occupying file is renamed first, trying ".1", ".2" and so on after the dated name until
    // one is free. Only then does the source take its place.
    if (!plat::renommerFichier(chemin, CheminDansDossier(dossier, libre), false, err)) return false;
  }
  return plat::renommerFichier(source, chemin, false, err);
}

bool RetourPourAppelant() {
  return g_interaction.interactEnCours;
}

// ---- Message window -------------------------------------------------------------------------

void MontrerRetours(std::string_view cle, std::string_view titre,
                    const std::vector<std::string>& lignes) {
  if (lignes.empty()) return;
  const std::string choix = Lire(cle == "RSP" ? kFenetreRSP : kFenetreARL);
  // The window is used when the setting is empty or begins with "S" or "s", and only while outputs
  // are not captured.
  const bool fenetre =
      (choix.empty() || std::toupper(static_cast<unsigned char>(choix[0])) == 'S') &&
      !Lire(kCaptureOutputs);
  if (!fenetre) {
    std::vector<std::string> sans;
    for (const std::string& l : lignes) sans.push_back(SansMarqueurs(l, ' '));
    std::string e;
    // A failure to append is only journaled; the lines are then not shown anywhere.
    if (!AjouterOutput(titre, sans, &e)) EcrireJournal("Output.par non écrit"_w, titre, e);
    return;
  }
  std::string contenu;
  for (const std::string& l : lignes) contenu += l + "\n";
  plat::ui().panneau(kPanneauRetours, titre, contenu);
}

// ---- Dates ------------------------------------------------------------------------------------

namespace {

// Days since 1970-01-01 of a civil date.
long long Jours(int a, int m, int j) {
  // January and February count as months of the previous year, so a leap day falls at the end of
  // its year. Eras are 400-year blocks of 146097 days. Traced for 1970-01-01: a=1969, ere=4,
  // ae=369, ja=306, je=135080, and 584388+135080-719468 gives 0.
  a -= m <= 2;
  const long long ere = (a >= 0 ? a : a - 399) / 400;
  const unsigned ae = static_cast<unsigned>(a - ere * 400);
  const unsigned ja = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(j) - 1;
  const unsigned je = ae * 365 + ae / 4 - ae / 100 + ja;
  return ere * 146097 + static_cast<long long>(je) - 719468;
}

bool Minutes(std::string_view t, long long* m) {
  // Only the first 12 characters must be digits; anything after them is ignored.
  if (t.size() < 12) return false;
  for (std::size_t i = 0; i < 12; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  auto n = [&](std::size_t p, std::size_t l) { return std::stoi(std::string(t.substr(p, l))); };
  const int mois = n(4, 2), jour = n(6, 2), h = n(8, 2), mi = n(10, 2);
  // Digits exclude negative values, so only the upper bounds of hour and minute need checking. The
  // day is checked against 31 only.
  if (mois < 1 || mois > 12 || jour < 1 || jour > 31 || h > 23 || mi > 59) return false;
  *m = Jours(n(0, 4), mois, jour) * 1440 + h * 60 + mi;
  return true;
}

}  // namespace

std::string MaintenantRetours() {
  const plat::DateHeure h = plat::horloge().maintenant();
  return DateDuJour() + plat::formater("%02d%02d", h.heure, h.minute);
}

bool MinutesEntre(std::string_view debut, std::string_view fin, long long* minutes) {
  long long a = 0, b = 0;
  if (!Minutes(debut, &a) || !Minutes(fin, &b)) return false;
  *minutes = b - a;
  return true;
}

}  // namespace qv
