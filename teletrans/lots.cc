// lots.cc - command 67: one lot per pass.
//
// Map: pieces (cleaning, series, records, lists); state; invoices (setting
// aside, neutralising); the marker; selection; the input buffer; the lot
// write; the pass and the command.
#include "teletrans/lots.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cards/cps.h"
#include "cards/images.h"
#include "cards/patient.h"
#include "cards/praticien.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "exchange/evenements.h"
#include "invoicing/cache.h"
#include "invoicing/empreintes.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/verrou.h"
#include "logs/journal.h"
#include "logs/masque.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/codes_retour.h"
#include "sesam/galss.h"
#include "sesam/groupes.h"
#include "sesam/routage.h"
#include "sesam/tampon.h"
#include "teletrans/commun.h"

namespace qv {

using namespace plat::litteraux;

// ---- Pieces -------------------------------------------------------------------------------

std::string NettoyerTransmission(std::string_view texte) {
  // Only capital letters A to Z, digits and the space survive into the result; every other byte
  // ends up as a capital vowel or a space.
  auto permis = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
  };
  std::string r;
  r.reserve(texte.size());
  // Each input byte yields exactly one output character, so the result always has the length of
  // the input.
  for (char ch : texte) {
    unsigned char c = static_cast<unsigned char>(ch);
    // The bytes listed in the switch become a plain capital vowel, as the notes on the case groups
    // say; any other byte goes on to the shift below.
    char plat = 0;
    switch (c) {
      case 0xE0:
      case 0xE2:
      case 0xE4:
      case 0x85:
      case 0x83:
      case 0x84:  // à â ä
        plat = 'A';
        break;
      case 0xE8:
      case 0xE9:
      case 0xEA:
      case 0xEB:
      case 0x8A:
      case 0x82:
      case 0x88:
      case 0x89:
        plat = 'E';  // è é ê ë
        break;
      case 0xEE:
      case 0xEF:
      case 0x8C:
      case 0x8B:  // î ï
        plat = 'I';
        break;
      case 0xF4:
      case 0xF6:
      case 0x93:
      case 0x94:  // ô ö
        plat = 'O';
        break;
      case 0xF9:
      case 0xFB:
      case 0xFC:
      case 0x97:
      case 0x96:
      case 0x81:  // ù û ü
        plat = 'U';
        break;
      default:
        break;
    }
    if (plat) {
      r += plat;
      continue;
    }
    // A byte outside the allowed set is shifted down by 32, which turns lowercase ASCII into
    // capitals: 'b' (98) becomes 'B' (66). A byte still not allowed after the shift becomes a
    // space: '-' (45) gives 13, so a space.
    if (!permis(c)) c = static_cast<unsigned char>(c - 32);
    r += permis(c) ? static_cast<char>(c) : ' ';
  }
  return r;
}

// Builds the series indicator as bit flags: 1 for the first or single lot, 2 for the last or
// single lot, and 4 when comX is false. For example, Unique with comX false gives 1|2|4 = 7, and
// Milieu with comX true gives 0.
int IndicateurSerie(Serie s, bool comX) {
  int i = 0;
  if (s == Serie::Premier || s == Serie::Unique) i |= 1;
  if (s == Serie::Dernier || s == Serie::Unique) i |= 2;
  if (!comX) i |= 4;
  return i;
}

// A series closes only when nothing is left after the selection (reste 0): Premier then becomes
// Unique, and Milieu becomes Dernier. Dernier and Unique stay as they are, and any non-zero
// remainder leaves the series unchanged.
Serie SerieApresSelection(Serie s, std::size_t reste) {
  if (reste != 0) return s;
  if (s == Serie::Premier) return Serie::Unique;
  if (s == Serie::Milieu) return Serie::Dernier;
  return s;
}

// After a stored lot, Premier and Milieu carry on as Milieu, while Dernier and Unique start a new
// series at Premier. For example, Premier with invoices left becomes Milieu; a later pass that
// empties the folder makes it Dernier, and after its lot it returns to Premier.
Serie SerieApresLot(Serie s) {
  return s == Serie::Premier || s == Serie::Milieu ? Serie::Milieu : Serie::Premier;
}

// Joins the numbers with '+' and puts no separator before the first: {"12","34"} gives "12+34",
// and an empty vector gives "".
std::string ListeJointe(const std::vector<std::string>& numeros) {
  std::string liste;
  for (const std::string& n : numeros) liste += (liste.empty() ? "" : "+") + n;
  return liste;
}

// Splits on '+' and drops empty pieces: "12++34+" gives {"12","34"}, and an empty list gives an
// empty vector. For numbers that contain no '+', this undoes ListeJointe.
std::vector<std::string> DecouperListe(std::string_view liste) {
  std::vector<std::string> r;
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    std::size_t fin = liste.find('+', debut);
    if (fin == std::string_view::npos) fin = liste.size();
    if (fin > debut) r.emplace_back(liste.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return r;
}

// Appends one CRLF-terminated record "date,number,code" to the interface file, with ",text" added
// only when the text is non-empty. The result is that of the append; err receives its reason on
// failure.
bool AjouterEnregistrement(std::string_view nomFichier, std::string_view numero, char code,
                           std::string_view texte, std::string* err) {
  std::string ligne = DateDuJour() + "," + ChampEvenement(numero) + "," + std::string(1, code);
  if (!texte.empty()) ligne += "," + ChampEvenement(texte);
  return plat::ajouterAuFichier(CheminInterface(nomFichier), ligne + "\r\n", err);
}

// Does nothing unless lot export is enabled. A DRE lot takes the letter after the FSE letter ('F'
// gives 'G'). A failed write is only journaled and never reaches the caller.
void NoterLot(std::string_view numero, char lettreFSE, std::string_view texte) {
  if (!Lire(kExportLots)) return;
  const char lettre =
      GenreDuNumero(numero) == GenreLot::DRE ? static_cast<char>(lettreFSE + 1) : lettreFSE;
  std::string e;
  if (!AjouterEnregistrement("Lots.par", numero, lettre, texte, &e))
    EcrireJournal("Lots.par non écrit"_w, numero, e);
}

// Writes one FSE.par record per invoice, with the DRE letter shifted the same way ('X' gives 'Y').
// A failed record is journaled and the loop goes on with the next invoice.
void NoterFactures(const std::vector<std::string>& factures, GenreLot genre, char lettreFSE,
                   std::string_view texte) {
  if (!Lire(kExportFSE)) return;
  const char lettre = genre == GenreLot::DRE ? static_cast<char>(lettreFSE + 1) : lettreFSE;
  for (const std::string& n : factures) {
    std::string e;
    if (!AjouterEnregistrement("FSE.par", n, lettre, texte, &e))
      EcrireJournal("FSE.par non écrit"_w, n, e);
  }
}

// Reads each key from the CS.par section named by the PS number. It falls back to the "Centre"
// section when that number is empty or the key has no value there.
CentreLot LireCentreLot() {
  const std::string cs = CheminFichierProgramme("CS.par");
  const std::string centre = Lire(kPSNumero);
  auto valeur = [&](std::string_view cle) {
    // An empty PS number skips the named section entirely, so the value comes from "Centre" alone.
    std::string v = centre.empty() ? std::string() : LireCleEchange(cs, centre, cle);
    return v.empty() ? LireCleEchange(cs, "Centre", cle) : v;
  };
  return {valeur("Catégorie"_w), valeur("Statut_juridique"), valeur("Mode_fixation_tarifs")};
}

namespace {

// ---- State --------------------------------------------------------------------------------

struct EtatLots {
  // The series outlives a single pass: it advances after each stored lot and returns to Premier
  // through FinDeSerie on every failure or empty pass.
  Serie serie = Serie::Premier;  // series of the run in progress
  std::string code;              // cardholder code of the run, wiped at its end
  // Set only when a non-empty code is stored (ObtenirCode), and reset together with the code.
  std::optional<SecretMasque> masque;
  // Replacement formatter installed by FixerFormateurLot; while it is set, Formater never calls
  // the library.
  FormateurLot formateur;  // empty: the library
  RelecteurCps relecteur;  // empty: the library
};
// Shared by every pass of the process, so the series and its code carry over from one pass to the
// next until FinDeSerie or ReinitialiserLots.
EtatLots g_lots;

// Drops the mask before wiping the code, so neither outlives the other.
void OublierCode() {
  g_lots.masque.reset();
  EffacerSecret(&g_lots.code);
}

// Ends the series: the next pass starts at Premier and asks for the cardholder code again.
void FinDeSerie() {
  g_lots.serie = Serie::Premier;
  OublierCode();
}

// Uses the injected formatter when there is one, otherwise calls the library with the reader
// resources. Only the first output is kept; on a non-zero code or an empty output list, *sortie is
// left untouched.
uint16_t Formater(std::string_view code, std::string_view entree, std::string* sortie) {
  if (g_lots.formateur) return g_lots.formateur(code, entree, sortie);
  const RessourcesLecteurs res = LireRessourcesLecteurs();
  std::vector<std::string> sorties;
  uint16_t rc = AppelFormaterLot(res.ps, res.lecteur, code, {std::string(entree)}, &sorties);
  if (rc == 0 && !sorties.empty()) *sortie = std::move(sorties.front());
  return rc;
}

// Same choice as Formater: the injected reader if one is set, else the library read of the PS card
// with the given code.
uint16_t RelireCarte(std::string_view code, std::string* image) {
  if (g_lots.relecteur) return g_lots.relecteur(code, image);
  const RessourcesLecteurs res = LireRessourcesLecteurs();
  return AppelLireCartePS(res.ps, res.lecteur, code, image);
}

// Its negation is passed to PoserQuestion when neutralisation is offered.
bool Appelant() {
  return g_interaction.interactEnCours;
}

// The date and time YYYYMMDDhhmm, the date from Date_du_jour when set.
std::string DateHeureLot() {
  // Appends the hour and minute on two digits each: 9 h 5 gives "0905" after the date.
  const plat::DateHeure h = plat::horloge().maintenant();
  return DateDuJour() + plat::formater("%02d%02d", h.heure, h.minute);
}

std::string Suffixe(GenreLot g) {
  return g == GenreLot::FSE ? "FSE" : "DRE";
}

// ---- Invoices -----------------------------------------------------------------------------

// The set-aside name of an invoice file: last character of the extension "_".
std::string NomMisDeCote(const std::string& chemin) {
  // Replaces only the last character: "File123.fse" becomes "File123.fs_". Selection and
  // resumption rely on this name to find the set-aside copy.
  std::string c = chemin;
  c.back() = '_';
  return c;
}

// Names the invoice file "File" + number + ".fse" or ".dre" inside the folder.
std::string CheminFacture(const std::string& dossier, std::string_view numero, GenreLot g) {
  return CheminDansDossier(dossier,
                           "File" + std::string(numero) + (g == GenreLot::FSE ? ".fse" : ".dre"));
}

// Rebuilds the folder cache entry of the invoice from its current files; the cache result is
// ignored.
void RafraichirFacture(const std::string& dossier, std::string_view numero) {
  (void)CacheRemplacer(dossier, numero, EntreeDuDossier(dossier, numero, SorteHistorique::Facture));
}

// Sets a refused invoice aside with the error text (steps b and c), or
// without keys (a stray file, |erreur| empty).
void MettreDeCote(const std::string& dossier, const std::string& chemin, std::string_view numero,
                  GenreLot g, std::string_view erreur) {
  // The error text goes into the descriptor before the rename, but the rename is attempted even
  // when that write fails.
  std::string e;
  if (!erreur.empty() &&
      !plat::ecrireClesProfil(CheminDescripteur(dossier, numero, SorteHistorique::Facture), numero,
                              {{"Erreur" + Suffixe(g), std::string(erreur)}}, &e))
    EcrireJournal("Descripteur non écrit"_w, numero, e);
  if (!plat::renommerFichier(chemin, NomMisDeCote(chemin), true, &e))
    EcrireJournal("Facture non mise de côté"_w, chemin, e);
  // Only an invoice with an error text has its cache entry refreshed; a stray file set aside
  // without keys gets none.
  if (!erreur.empty()) RafraichirFacture(dossier, numero);
}

// Offers to neutralise an invoice that blocks the chain. |note| empty: the
// final form (the files take the double-underscore extension).
void NeutraliserFacture(const std::string& dossier, std::string_view numero, GenreLot g,
                        std::string_view note) {
  // Without the blockage setting nothing is asked or renamed: at most an FSE.par record with
  // letter 'X' (or 'Y' for DRE) is written when that export is on.
  if (!Lire(kEliminerBlocages)) {
    NoterFactures({std::string(numero)}, g, 'X', "Erreur récurrente"_w);
    return;
  }
  std::string texte = plat::chaine("Erreur récurrente"_w) + " :\n>> La facture " +
                      std::string(numero) +
                      plat::chaine(
                          " est détectée comme erronée et bloque le processus de "_w
                          "télétransmission."_w);
  if (!note.empty()) texte += "\n>> " + std::string(note);
  texte += "\n\nVoulez-vous définitivement neutraliser cette facture ?"_w;
  // Stays false when the question fails, so a failed dialog neutralises nothing.
  bool oui = false;
  (void)PoserQuestion(texte, "Erreur en formatage de lots",
                      plat::MB_YESNO | plat::MB_ICONWARNING | kStyleBouton2ParDefaut, !Appelant(),
                      &oui);
  if (!oui) return;
  const std::string hif = CheminDescripteur(dossier, numero, SorteHistorique::Facture);
  // Both the FSE and the DRE file of the number are handled whatever the kind of the blocking one;
  // a missing file is skipped.
  for (GenreLot k : {GenreLot::FSE, GenreLot::DRE}) {
    const std::string chemin = CheminFacture(dossier, numero, k);
    if (!plat::existeFichier(chemin)) continue;
    std::string e;
    // Final form: the last two characters of the extension become underscores, so ".fse" becomes
    // ".f__".
    if (note.empty()) {
      std::string final = chemin;
      final[final.size() - 2] = '_';
      final.back() = '_';
      if (!plat::renommerFichier(chemin, final, true, &e))
        EcrireJournal("Facture non neutralisée"_w, chemin, e);
      continue;
    }
    // With a note, the error and info keys are written first; the || means the file is renamed to
    // its set-aside name only if those keys were written. Either failure is journaled under the
    // same message.
    if (!plat::ecrireClesProfil(hif, numero,
                                {{"Erreur" + Suffixe(k), "Facture causant erreur de formatage"},
                                 {"Info", "\xFF\x81\x60" + plat::chaine("Erreur récurrente - "_w
                                                                        "facture neutralisée"_w)}},
                                &e) ||
        !plat::renommerFichier(chemin, NomMisDeCote(chemin), true, &e))
      EcrireJournal("Facture non neutralisée"_w, chemin, e);
  }
  // The cache refresh and the incident report happen after any accepted answer, even when neither
  // file existed.
  RafraichirFacture(dossier, numero);
  SignalerIncident("facture causant erreur de formatage", numero, "lots", __LINE__);
}

// Setting one invoice of the lot aside: its lot keys, then its file renamed.
// Idempotent: an invoice already set aside is left as it is.
bool RangerFacture(const std::string& dossier, std::string_view numero, GenreLot g,
                   std::string_view lot, std::string_view date, std::size_t nombre,
                   std::string* err) {
  // A missing file counts as already set aside and returns true, so resuming a lot can call this
  // again for invoices handled earlier.
  const std::string chemin = CheminFacture(dossier, numero, g);
  if (!plat::existeFichier(chemin)) return true;
  const std::string s = Suffixe(g);
  // Lot keys (lot number, date, invoice count) go into the descriptor before the rename; if the
  // keys fail, the file stays in place and the function returns false.
  if (!plat::ecrireClesProfil(CheminDescripteur(dossier, numero, SorteHistorique::Facture), numero,
                              {{"Dans" + s, std::string(lot)},
                               {"Date_lot" + s, std::string(date)},
                               {"NbFact_lot" + s, std::to_string(nombre)}},
                              err))
    return false;
  return plat::renommerFichier(chemin, NomMisDeCote(chemin), true, err);
}

// Stops at the first invoice that fails, leaving later ones in place for the resumption to finish.
// Numbers that fail NumeroFactureValide are skipped, although they still count in the NbFact_lot
// written.
bool RangerFactures(const std::string& dossier, const std::vector<std::string>& factures,
                    GenreLot g, std::string_view lot, std::string_view date, std::string* err) {
  for (const std::string& n : factures) {
    if (!NumeroFactureValide(n)) continue;
    if (!RangerFacture(dossier, n, g, lot, date, factures.size(), err)) return false;
  }
  // One load and one write of the folder cache for the whole lot.
  CacheGroupe cache(dossier);
  (void)cache.commencer();
  // Each valid invoice's old cache entry is replaced by one rebuilt from the folder after its
  // rename.
  for (const std::string& n : factures) {
    if (!NumeroFactureValide(n)) continue;
    cache.retirer(n);
    cache.ajouter(EntreeDuDossier(dossier, n, SorteHistorique::Facture));
  }
  (void)cache.ecrire();
  return true;
}

}  // namespace

// ---- The marker ---------------------------------------------------------------------------

namespace {

// Removes from |hil| (read as |d|) the section of |lot| when it is the
// unfinished one of the marker's list: no digest, the same list. The file
// goes when no lot is left in it.
bool DefaireDescripteur(const std::string& hil, plat::DocumentProfil d, const std::string& lot,
                        std::string_view liste, std::string* err) {
  // Leaves the descriptor alone, returning true, when the section is absent, already carries a
  // digest (a stored lot) or lists other invoices.
  if (!d.sectionExiste(lot) || !ValeurDescripteur(d, lot, "SHA256Lot").empty() ||
      ValeurDescripteur(d, lot, "Liste") != liste)
    return true;
  d.supprimerSection(lot);
  // The "Type" section is the header written by EcrireLot; any other section is a lot, so its
  // presence keeps the file.
  bool autreLot = false;
  for (const std::string& section : d.sections())
    if (!plat::egalSansCasse(section, "Type")) autreLot = true;
  bool absent = false;
  // With no lot left the file is deleted, and a file that is already gone counts as success.
  if (!autreLot) return plat::supprimerFichier(hil, err, &absent) || absent;
  // Otherwise the descriptor is rewritten whole, without this section.
  return plat::remplacerFichier(hil, d.serialiser(), err);
}

}  // namespace

Reprise ReprendreLotInterrompu(const std::string& factures, const std::string& lots,
                               std::string* lotLu) {
  // The marker is written by PasseFormaterLot before the lot file, so its presence means a pass
  // stopped between those two points or later. No marker or an unreadable one returns Aucune.
  const std::string marque = CheminDansDossier(lots, kNomMarqueLot);
  std::string octets;
  if (!plat::lireFichier(marque, &octets)) return Reprise::Aucune;
  // "[" lot "]\r\nListe=" list.
  const std::size_t fin = octets.find(']');
  // The lot number lies between the leading '[' and the first ']': "[N]\r\nListe=a+b" gives "N".
  const std::string lot = fin == std::string::npos ? std::string() : octets.substr(1, fin - 1);
  const std::size_t liste = octets.find("Liste=");
  std::string e;
  // A marker that does not match the expected layout is deleted so it cannot block later passes,
  // and Illisible is returned.
  if (octets.empty() || octets[0] != '[' || !NumeroLotValide(lot) || liste == std::string::npos) {
    SignalerIncident("marque de lot illisible", octets.substr(0, 40), "lots", __LINE__);
    (void)plat::supprimerFichier(marque, &e);
    return Reprise::Illisible;
  }
  if (lotLu) *lotLu = lot;
  // The offset 6 skips "Liste="; the list runs to the end of the file, and that raw text is what
  // the descriptor's Liste must equal.
  const std::vector<std::string> numeros = DecouperListe(octets.substr(liste + 6));
  const GenreLot g = GenreDuNumero(lot);
  const std::string cheminLot = CheminLot(lots, lot, "lot");
  const std::string hil = CheminLot(lots, lot, "hil");
  plat::DocumentProfil d;
  std::string octetsLot;
  // The lot counts as stored only when all of these hold: a descriptor, a digest in it, the same
  // list, a readable lot file, and a file digest equal to the stored one. The && stops at the
  // first that fails.
  const bool complet = LireDescripteur(hil, &d) &&
                       !ValeurDescripteur(d, lot, "SHA256Lot").empty() &&
                       ValeurDescripteur(d, lot, "Liste") == octets.substr(liste + 6) &&
                       plat::lireFichier(cheminLot, &octetsLot) &&
                       EmpreinteSha256(octetsLot) == ValeurDescripteur(d, lot, "SHA256Lot");
  Reprise r;
  if (complet) {
    // Stored: finish setting its invoices aside.
    if (!RangerFactures(factures, numeros, g, lot, ValeurDescripteur(d, lot, "Date"), &e)) {
      EcrireJournal("Reprise du lot impossible"_w, lot, e);
      return Reprise::Aucune;  // the marker stays: the next pass tries again
    }
    r = Reprise::Terminee;
  } else {
    // Never stored: no invoice was set aside. A file without its descriptor
    // is no lot (the pass that left this marker made it): it goes. So does an
    // unfinished section of this lot (an earlier version wrote one before
    // the library call), and its descriptor when nothing else is in it; an
    // earlier lot of the number keeps its own.
    bool absent = false;
    // A lot file that is already absent counts as removed.
    if (!plat::supprimerFichier(cheminLot, &e, &absent) && !absent) {
      EcrireJournal("Reprise du lot impossible"_w, lot, e);
      return Reprise::Aucune;
    }
    if (!DefaireDescripteur(hil, d, lot, octets.substr(liste + 6), &e)) {
      EcrireJournal("Reprise du lot impossible"_w, lot, e);
      return Reprise::Aucune;
    }
    r = Reprise::Defaite;
  }
  // The journal says whether the lot was finished or cancelled, with its invoice list.
  EcrireJournal(
      plat::chaine(kTitreRepriseLot),
      std::string("lot ") + lot +
          (r == Reprise::Terminee ? plat::chaine(" terminé"_w) : plat::chaine(" annulé"_w)),
      octets.substr(liste + 6));
  // A marker that cannot be deleted is only journaled here; PasseFormaterLot sees it still present
  // and refuses to go on.
  if (!plat::supprimerFichier(marque, &e)) EcrireJournal("Marque non supprimée"_w, marque, e);
  return r;
}

namespace {

// ---- Selection ----------------------------------------------------------------------------

// The selected situation of the CPS data; false when the card gives none.
bool SituationChoisie(CarteCps* carte, const SituationCps** s,
                      std::string_view image = g_cartes.cps.octets) {
  // The situation rank setting is 1-based and falls back to 1 when out of range: with 3
  // situations, a setting of 5 gives the first. *s points into *carte, so the card must outlive
  // its use.
  if (!LireCarteCps(image, carte) || carte->situations.empty()) return false;
  int rang = Lire(kPSSituation);
  if (rang < 1 || rang > static_cast<int>(carte->situations.size())) rang = 1;
  *s = &carte->situations[static_cast<std::size_t>(rang - 1)];
  return true;
}

// A professional works in a health centre when the third character of
// field 9 of the selected situation is "0".
bool CentreDeSante() {
  // Reads the card image held in memory; no card data or no situation gives false.
  CarteCps carte;
  const SituationCps* s = nullptr;
  if (!SituationChoisie(&carte, &s)) return false;
  const std::string n = s->champ(9);
  return n.size() >= 3 && n[2] == '0';
}

// A code of the settings as a whole number: |defaut| when the key is empty,
// 0 when it is not a number (as the profile reader of integers reads it).
int CodeReglage(const std::string& valeur, int defaut) {
  // For example, "" gives defaut, "12a" gives 0, "1234567" gives 0 (more than six digits) and "42"
  // gives 42. The six-digit limit keeps std::stoi within int range.
  if (valeur.empty()) return defaut;
  if (!plat::queDesChiffres(valeur) || valeur.size() > 6) return 0;
  return std::stoi(valeur);
}

// The health-centre checks, then the centre's values of group 15. False
// when the pass must fail (reported).
bool ParametrageCentre(CentreLot* c) {
  *c = LireCentreLot();
  if (c->categorie.empty()) {
    ErreurTeletransmission(kMessageCentreIncomplet, "Erreur utilisateur");
    return false;
  }
  // The defaults 9 and 99 also stand for an empty key, so an unset convention or speciality code
  // fails the pass, and so does an explicit 9 or 99.
  if (CodeReglage(Lire(kPSCodeConvention), 9) == 9 ||
      CodeReglage(Lire(kPSCodeSpecialite), 99) == 99) {
    ErreurTeletransmission(kMessagePSCentreNonParametre, kTitreFormatageInterrompu);
    return false;
  }
  return true;
}

// Selection result for one lot; the first included invoice fixes its kind, key and type.
struct Selection {
  GenreLot genre = GenreLot::FSE;
  std::string cle;   // padded grouping key
  std::string type;  // Type of the first invoice
  std::vector<std::string> numeros;
  std::string octets;  // the invoices' bytes, in lot order
  bool incident = false;
  // trouvees counts the listed names before the cap, incluses the invoices taken, and ecartees
  // those set aside or excluded. Unreadable files and non-matching invoices count in neither, so
  // they keep the series open.
  std::size_t trouvees = 0, incluses = 0, ecartees = 0;  // T, I, S
  bool centre = false;  // a professional in a health centre: group 15
  CentreLot valeursCentre;
};

// Checks a YYYYMMDD prefix made only of digits; any digits after it are ignored. In a year
// divisible by 100 but not by 400, 29 February is rejected, because the leap test leaves February
// at 28 days.
bool DateValide(std::string_view d) {
  if (d.size() < 8 || !plat::queDesChiffres(d)) return false;
  const int a = std::stoi(std::string(d.substr(0, 4))), m = std::stoi(std::string(d.substr(4, 2))),
            j = std::stoi(std::string(d.substr(6, 2)));
  if (a < 1800 || a > 2100 || m < 1 || m > 12 || j < 1) return false;
  static const int jours[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = jours[m - 1];
  if (m == 2 && !((a % 4 == 0 && a % 100 != 0) || a % 400 == 0)) max = 28;
  return j <= max;
}

// Selection. False when the pass must fail (reported).
bool Selectionner(const std::string& dossier, const std::string& dateLot, Selection* sel) {
  // The centre values are read once per selection; a missing category or setting fails the pass
  // before any file is looked at.
  sel->centre = CentreDeSante();
  if (sel->centre && !ParametrageCentre(&sel->valeursCentre)) return false;
  std::vector<std::string> noms;
  // FSE names come first, each group sorted, so the first invoice of a lot is the lowest-sorting
  // FSE when there is one.
  for (const char* motif : {"*.fse", "*.dre"}) {
    std::vector<std::string> l = plat::listerFichiers(dossier, motif);
    // Only the exact extensions: the pattern also matches ".fse~" on some systems.
    std::sort(l.begin(), l.end());
    for (std::string& n : l) noms.push_back(std::move(n));
  }
  sel->trouvees = noms.size();
  // The cap is at least 1 even when the setting is zero or negative; the names past the cap wait
  // for a later pass.
  const std::size_t cap = static_cast<std::size_t>(std::max(1, Lire(kFormatageLotsTaille)));
  if (noms.size() > cap) {
    EcrireJournal("Formatage des lots limité"_w,
                  std::to_string(cap) + " / " + std::to_string(noms.size()));
    noms.resize(cap);
  }
  int nbMax = Lire(kNbMaxFSELot);
  // A limit outside 1 to 999 means 999.
  if (nbMax < 1 || nbMax > 999) nbMax = 999;
  const std::string identifiant = Lire(kPSIdentifiant);
  const bool validation = Lire(kValidation), dossierRequis = Lire(kVerificationDossierLots);
  const bool verifSha = Lire(kVerifSHA256);

  for (const std::string& nom : noms) {
    const std::string chemin = CheminDansDossier(dossier, nom);
    const std::size_t point = nom.rfind('.');
    const std::string ext = nom.substr(point + 1);
    // Only "dre" or "DRE" make a DRE; any other extension is read as FSE.
    const GenreLot g = (ext == "dre" || ext == "DRE") ? GenreLot::DRE : GenreLot::FSE;
    const std::string numero = nom.substr(4, point - 4);
    // Names that do not start with "File" or carry an invalid number are counted as excluded and
    // never read.
    if (nom.compare(0, 4, "File") != 0 || !NumeroFactureValide(numero)) {
      ++sel->ecartees;  // not an invoice's name: never listed as one
      continue;
    }
    std::string octets;
    // An unreadable file is skipped without being counted, so it is still counted as remaining for
    // the series.
    if (!plat::lireFichier(chemin, &octets)) continue;
    plat::DocumentProfil d;
    const std::string hif = CheminDescripteur(dossier, numero, SorteHistorique::Facture);
    // A descriptor counts only when it has a section named after the invoice number.
    const bool avecD = LireDescripteur(hif, &d) && d.sectionExiste(numero);
    const std::string s = Suffixe(g);
    const std::string type = ValeurDescripteur(d, numero, "Type");
    // These types never enter a lot; they stay in place and count as excluded.
    if (type == "TLA" || type == "DESYNCHRO" || type == "IRIS") {
      ++sel->ecartees;
      continue;
    }
    // Every listed invoice goes through these checks, even one whose key will later not match the
    // lot, so any of them can set it aside or fail the pass.
    if (validation && avecD && ValeurDescripteur(d, numero, "Validation") == "N") {
      MettreDeCote(dossier, chemin, numero, g, "Facture non validée"_w);
      EcrireJournalEtendu(">>> facture non validée"_w, numero);
      EcrireIncident("facture non validée"_w, numero, "lots", __LINE__);
      ++sel->ecartees;
      continue;
    }
    // The store records the dossier in the main section; an older
    // descriptor may carry it under "Prestation".
    if (dossierRequis && avecD && ValeurDescripteur(d, numero, "Dossier").empty() &&
        ValeurDescripteur(d, "Prestation", "Dossier").empty()) {
      MettreDeCote(dossier, chemin, numero, g, "Dossier inconnu");
      EcrireJournalEtendu(">>> facture sans dossier", numero);
      EcrireIncident("facture sans dossier", numero, "lots", __LINE__);
      ++sel->ecartees;
      continue;
    }
    if (!avecD) {
      // No descriptor: not an invoice yet (another workstation is storing
      // it) or no longer one (a store cut short, removed by the next store).
      // A lot never takes it nor sets it aside.
      EcrireJournalEtendu(">>> fichier .fse ou .dre parasite causant erreur de formatage", nom);
      EcrireIncident("fichier .fse ou .dre parasite causant erreur de formatage", nom, "lots",
                     __LINE__);
      ++sel->ecartees;
      continue;
    }
    const std::string date = ValeurDescripteur(d, numero, "Date");
    // These three date checks only write the daily journal; they do not exclude the invoice.
    if (date.empty()) {
      EcrireJournalQuotidien(">>> erreur len date FSE/DRE", numero);
    } else if (!plat::queDesChiffres(date)) {
      EcrireJournalQuotidien(">>> erreur num date FSE/DRE", numero, date);
    } else if (!DateValide(date)) {
      EcrireJournalQuotidien(">>> erreur val date FSE/DRE", numero, date);
    }
    // The invoice date is compared as text with the lot date cut to the same length; for digit
    // strings of equal length this orders them like numbers. A later invoice date, or one with
    // non-digits, fails the whole pass after neutralisation is offered.
    if (!date.empty() && (!plat::queDesChiffres(date) || date > dateLot.substr(0, date.size()))) {
      ErreurTeletransmission(
          plat::formater("Dates de la FSE ou DRE %s et du lot en cours incohérentes"_w.data(),
                         numero.c_str()),
          "Erreur utilisateur");
      EcrireJournalQuotidien(">>> erreur date FSE/DRE / lot en cours", numero);
      NeutraliserFacture(dossier, numero, g,
                         "Cette facture peut être neutralisée mais demandera à être rééditée par "_w
                         "ailleurs."_w);
      return false;
    }
    // An invoice already marked in a lot whose set-aside copy has the same bytes is a leftover
    // duplicate: the live file is deleted and counted as excluded.
    if (!ValeurDescripteur(d, numero, "Dans" + s).empty()) {
      std::string copie;
      if (plat::lireFichier(NomMisDeCote(chemin), &copie) && copie == octets) {
        std::string e;
        (void)plat::supprimerFichier(chemin, &e);
        const std::string texte =
            ">>> fichier ." + plat::minuscules1252(s) + " parasite causant erreur de formatage";
        EcrireJournalEtendu(texte, nom);
        EcrireIncident(texte.substr(4), nom, "lots", __LINE__);
        ++sel->ecartees;
        continue;
      }
    }
    // When a PS identifier is set, invoices of another PS are excluded.
    if (!identifiant.empty() && ValeurDescripteur(d, numero, "NumPS") != identifiant) {
      ++sel->ecartees;
      continue;
    }
    // The key is cut to 75 characters and padded with spaces to the width of its kind; an invoice
    // with no key is skipped without being counted.
    std::string cle = ValeurDescripteur(d, numero, "Regroup" + s).substr(0, 75);
    if (cle.empty()) continue;
    const std::size_t largeur = g == GenreLot::FSE ? kCleRegroupFSE : kCleRegroupDRE;
    if (cle.size() < largeur) cle.append(largeur - cle.size(), ' ');
    const bool incident = !ValeurDescripteur(d, numero, "Incident").empty();
    if (!sel->numeros.empty()) {
      if (cle != sel->cle) continue;
      // An invoice that would push the input past its size, with four buffer margins kept free, is
      // left for a later lot while the loop goes on with smaller ones.
      if (sel->octets.size() + octets.size() + 4 * kMargeTampon > kTailleEntreeLot) continue;
      // Reaching the count limit ends the scan.
      if (sel->numeros.size() >= static_cast<std::size_t>(nbMax)) break;
      if (incident) continue;  // retried alone
    } else {
      sel->genre = g;
      sel->cle = cle;
      sel->type = type;
    }
    // Marked in a lot but not a duplicate of its set-aside copy: neutralisation is offered without
    // a note and the pass fails.
    if (!ValeurDescripteur(d, numero, "Dans" + s).empty()) {
      ErreurTeletransmission(
          plat::formater("%s %s déjà en lot"_w.data(), s.c_str(), numero.c_str()),
          "Erreur interne");
      NeutraliserFacture(dossier, numero, g, {});
      return false;
    }
    const std::string sha = ValeurDescripteur(d, numero, "SHA256" + s);
    // With the check enabled, a stored digest that differs from the file's bytes fails the pass;
    // an invoice with no stored digest passes.
    if (verifSha && !sha.empty() && sha != EmpreinteSha256(octets)) {
      ErreurTeletransmission(
          plat::formater(g == GenreLot::FSE ? "FSE %s incohérente ou corrompue"_w.data()
                                            : "DRE %s incohérente ou corrompue"_w.data(),
                         numero.c_str()),
          "Erreur interne");
      NeutraliserFacture(dossier, numero, g, {});
      return false;
    }
    sel->octets += octets;
    sel->numeros.push_back(numero);
    ++sel->incluses;
    // An incident invoice can only be the first one taken, so it ends the selection and forms a
    // lot by itself.
    if (incident) {
      sel->incident = true;
      break;
    }
  }
  return true;
}

// ---- The input buffer ----------------------------------------------------------------------

struct Champs {
  // Group number, field count, then (field number, value) pairs.
  uint16_t groupe;
  int nombre;
  std::vector<std::pair<int, std::string>> valeurs;
};

bool AjouterGroupe(TamponSsv& t, const Champs& c) {
  // The offset is taken before the group is created, so the fields are set on this new group.
  const std::size_t pos = t.octets.size();
  if (CreerGroupe(t, c.groupe, c.nombre) != Edition::Faite) return false;
  // Empty values are skipped and leave their field unset; the first failed edit returns false.
  for (const auto& [n, v] : c.valeurs)
    if (!v.empty() && DefinirChampA(t, pos, n, v) != Edition::Faite) return false;
  return true;
}

// The lot input (Data model of the lot formatting). False when the card
// data gives no situation.
bool ConstruireEntree(const Selection& sel, std::string_view numero, std::string_view date,
                      int indicateur, TamponSsv* t) {
  // Returns false when the card gives no situation or a buffer edit fails; the caller reports both
  // as an allocation error.
  CarteCps carte;
  const SituationCps* s = nullptr;
  if (!SituationChoisie(&carte, &s)) return false;
  auto f = [&](int n) { return s->champ(n); };
  const bool dre = sel.genre == GenreLot::DRE;
  // DRE groups use the FSE group numbers shifted by kDecalageLotDRE.
  const uint16_t d = dre ? kDecalageLotDRE : 0;
  const std::string identifiant = Lire(kPSIdentifiant);
  std::string typeEmetteur = Lire(kTypeEmetteur);
  // With no emitter type set, it is "TE" in a health centre and "TP" otherwise.
  if (typeEmetteur.empty()) typeEmetteur = CentreDeSante() ? "TE" : "TP";
  std::string numPS = f(9), cle = f(10);
  // Without a PS identifier, the PS number is the first 8 characters of the grouping key and its
  // key character the 9th.
  if (identifiant.empty()) {
    numPS = sel.cle.substr(0, 8);
    cle = sel.cle.substr(8, 1);
  }
  // TP and TE emitters are the identifier or, failing that, the first 9 characters of the key;
  // other types use the emitter number setting. The result is then passed through AvecZeros for 14
  // characters.
  std::string emetteur = (typeEmetteur == "TP" || typeEmetteur == "TE")
                             ? (identifiant.empty() ? sel.cle.substr(0, 9) : identifiant)
                             : Lire(kNumeroEmetteur);
  emetteur = AvecZeros(emetteur, 14);
  std::string agrement = Lire(kNumeroAgrement);
  // The agreement number falls back to the first variant string, then to twelve 'X'.
  if (agrement.empty()) agrement = std::string(ChaineVariante(1));
  if (agrement.empty()) agrement = "XXXXXXXXXXXX";
  // The name comes from situation field 8, or holder field 6 when that is empty, and is cleaned to
  // capitals, digits and spaces.
  std::string nom = f(8).empty() ? carte.champPorteur(6) : f(8);

  Champs g7{static_cast<uint16_t>(kGroupeLotPraticien + d), 2, {{1, f(9)}, {2, f(10)}}};
  // When situation field 11 is present, fields 11 and 12 replace 9 and 10 in the practitioner
  // group.
  if (!f(11).empty()) g7.valeurs = {{1, f(11)}, {2, f(12)}};
  // The emitter group has 11 fields for DRE and 14 for FSE; the FSE-only fields 12 to 14 are added
  // below.
  Champs g8{static_cast<uint16_t>(kGroupeLotEmetteur + d),
            dre ? 11 : 14,
            {{1, agrement},
             {2, numPS},
             {3, cle},
             {4, NettoyerTransmission(nom)},
             {5, f(1)},
             {6, typeEmetteur},
             {7, emetteur},
             {8, std::string(date)},
             {9, std::to_string(indicateur)},
             {10, std::string(numero)},
             {11, std::to_string(sel.numeros.size())}}};
  if (!dre) {
    // Fields 12 to 14 come from situation fields 5 to 7 when field 6 is set; otherwise they are
    // "9", "000000" + field 9, and field 10.
    if (!f(6).empty()) {
      g8.valeurs.insert(g8.valeurs.end(), {{12, f(5)}, {13, f(6)}, {14, f(7)}});
    } else {
      g8.valeurs.insert(g8.valeurs.end(), {{12, "9"}, {13, "000000" + f(9)}, {14, f(10)}});
    }
  }
  // Group 6: the key up to its last "/", its 20th character "U" for FSE.
  std::string g6 = sel.cle;
  // The key is cut after its last '/': "AB/CD/EF  " gives "AB/CD/". A key with no '/' is used
  // whole.
  const std::size_t barre = g6.rfind('/');
  if (barre != std::string::npos) g6.resize(barre + 1);
  const bool oct = Lire(kOCT), bit4 = oct && (Lire(kTypeOCT) == "C" || Lire(kTypeOCT) == "E");
  // The 20th character is forced to 'U' only when the cut key has at least 20 characters and
  // either OCT is on with type C or E, or an FSE is checked by the FSE-check setting. Only the
  // second case is journaled.
  if (g6.size() >= 20 && (bit4 || (!dre && Lire(kVerifFSE))) && g6[19] != 'U') {
    if (!bit4) EcrireJournalEtendu(">>> Facture présentant une anomalie de devise"_w, numero);
    g6[19] = 'U';
  }
  *t = NouveauTampon(kTailleEntreeLot);
  if (!AjouterGroupe(*t, g7) || !AjouterGroupe(*t, g8) ||
      !AjouterGroupe(*t, {static_cast<uint16_t>(kGroupeLotCle + d), 1, {{1, g6}}}) ||
      !AjouterGroupe(*t, {static_cast<uint16_t>(kGroupeLotFactures + d), 1, {{1, sel.octets}}}))
    return false;
  // The centre group 15 is added only for a professional in a health centre, with the values read
  // during selection.
  if (!sel.centre) return true;
  const CentreLot& c = sel.valeursCentre;
  return AjouterGroupe(*t,
                       {kGroupeCentreLot, 3, {{1, c.categorie}, {2, c.statut}, {3, c.modeTarifs}}});
}

// ---- The lot write -------------------------------------------------------------------------

// Writes the lot. False with *err (the pass fails; the marker stays and the
// next pass undoes or finishes what was done).
bool EcrireLot(const std::string& factures, const std::string& lots, const Selection& sel,
               const std::string& numero, const std::string& date, std::string_view sortie,
               std::string* err) {
  // Order: lot file, then descriptor, cache, invoices set aside, exports. Any failure leaves the
  // marker for ReprendreLotInterrompu.
  const bool dre = sel.genre == GenreLot::DRE;
  const uint16_t d = dre ? kDecalageLotDRE : 0;
  // The lot bytes are field 1 of the output lot group; an empty field fails before anything is
  // written.
  const std::string octetsLot = ChampTexte(sortie, static_cast<uint16_t>(kGroupeLotOctets + d), 1);
  if (octetsLot.empty()) {
    *err = "Lot vide en sortie du formatage";
    return false;
  }
  std::vector<plat::CleProfil> cles;
  auto mettre = [&](std::string cle, std::string valeur) {
    cles.push_back({std::move(cle), std::move(valeur)});
  };
  // The emitter as the input gave it, sent back with the result.
  std::string typeEmetteur = ChampTexte(sortie, static_cast<uint16_t>(kGroupeLotEmetteur + d), 6);
  // A missing type reads as "TP", and a TP emitter writes no TypEmet key.
  if (typeEmetteur.empty()) typeEmetteur = "TP";
  const std::string emetteur = ChampTexte(sortie, static_cast<uint16_t>(kGroupeLotEmetteur + d), 7);
  std::string info;
  std::string numDest, adresse;
  if (!dre) {
    numDest = ChampTexte(sortie, kGroupeLotDestination, 4);
    // Spaces become '0' and the number is padded with '0' to 14. Characters 6 to 7 are the regime
    // and 8 to 10 the fund, which is copied over 11 to 13: "12345601234" gives "12345601234234".
    std::replace(numDest.begin(), numDest.end(), ' ', '0');
    if (numDest.size() < 14) numDest.resize(14, '0');
    const std::string regime = numDest.substr(6, 2), caisse = numDest.substr(8, 3);
    numDest.replace(11, 3, caisse);
    std::string organisme;
    // An unknown managing body fails with err "An3_421" before any file is written.
    if (!ChercherOrganisme(regime, caisse, "", &organisme)) {
      ErreurTeletransmission("Organisme gestionnaire incorrect - table An3_421.tab incohérente"_w,
                             "Données Lot erronées"_w);
      *err = "An3_421";
      return false;
    }
    info = LibelleTable("Regimes", regime) + " " + organisme;
  } else {
    // The DRE address is field 4, "@", then field 5, cut to 64 characters.
    adresse = (ChampTexte(sortie, kGroupeLotDestination + kDecalageLotDRE, 4) + "@" +
               ChampTexte(sortie, kGroupeLotDestination + kDecalageLotDRE, 5))
                  .substr(0, 64);
    info = "Lot de DRE";
  }
  const std::string numPS = Lire(kPSIdentifiant);
  const std::string liste = ListeJointe(sel.numeros);
  mettre("Liste", liste);
  if (!sel.type.empty()) mettre("Type", sel.type);
  mettre("Date", date);
  mettre("NbFact", std::to_string(sel.numeros.size()));
  // NumPS is written when the emitter is shorter than 9 characters, or when the 8 characters
  // before its last one differ from the PS identifier.
  if (!numPS.empty() && (emetteur.size() < 9 || emetteur.substr(emetteur.size() - 9, 8) != numPS))
    mettre("NumPS", numPS);
  if (typeEmetteur != "TP") mettre("TypEmet", typeEmetteur);
  mettre("NumEmet", emetteur);
  if (!dre) mettre("NumDest", numDest);
  if (dre) mettre("Adresse", adresse);
  mettre("Entete",
         ChampTexte(sortie, static_cast<uint16_t>(kGroupeLotDestination + d), 7).substr(0, 8));
  mettre("Regroup", ChampTexte(sortie, static_cast<uint16_t>(kGroupeLotRegroupement + d), 1)
                        .substr(0, dre ? kRegroupLotDRE : kRegroupLotFSE));
  mettre("Info", info);
  // The digest of the lot bytes is what resumption later compares with the file to recognise a
  // stored lot.
  mettre("SHA256Lot", EmpreinteSha256(octetsLot));

  // The lot appears whole and never over another one; then its descriptor,
  // whole, in one replacement (a section of an earlier lot of that number,
  // acknowledged, gives way to it).
  const std::string cheminLot = CheminLot(lots, numero, "lot");
  // Exclusive creation fails when a file of that name exists, so an existing lot is never
  // overwritten.
  if (!plat::creerFichierExclusif(cheminLot, octetsLot, err)) return false;
  const std::string hil = CheminLot(lots, numero, "hil");
  plat::DocumentProfil h;
  (void)LireDescripteur(hil, &h);
  h.supprimerSection(numero);
  if (!h.ecrire("Type", "Format", "Standard", err)) return false;
  for (const plat::CleProfil& c : cles)
    if (!h.ecrire(numero, c.cle, *c.valeur, err)) return false;
  // The descriptor is replaced whole only after the lot file exists, so a section with a matching
  // digest means the lot file was written.
  if (!plat::remplacerFichier(hil, h.serialiser(), err)) return false;
  (void)CacheRemplacer(lots, numero, EntreeDuDossier(lots, numero, SorteHistorique::Lot));

  AfficherStatut(kStatutEnregistrementLot);
  // Invoices are set aside after the descriptor; if this fails, resumption finishes the job from
  // the stored list.
  if (!RangerFactures(factures, sel.numeros, sel.genre, numero, date, err)) return false;

  // The lot record uses the letter 'F' (or 'G' for DRE) and carries the invoice list as its text.
  NoterLot(numero, 'F', liste);
  EcrireJournalEtendu(dre ? "formatage lot de DRE" : "formatage lot de FSE", numero, liste);
  Tracer(plat::chaine("\n\nCréation du Lot: "_w) + cheminLot);
  return true;
}

// The cardholder code for a lot (first or single of a series): the launch
// parameter's four digits, "L" (typed on the reader), or the PIN dialog.
bool ObtenirCode() {
  // The parameter's leading digits are read, then the parameter is replaced by
  // MasquerCodeParametre. Only exactly four digits give a code: "1234" gives "1234", while "12"
  // counts as given with an empty code.
  std::string& p = g_interaction.parametre;
  std::size_t n = 0;
  while (n < p.size() && p[n] >= '0' && p[n] <= '9') ++n;
  std::string code;
  bool donne = false;
  if (n > 0) {
    if (n == 4) code = p.substr(0, 4);
    p = MasquerCodeParametre(p);
    donne = true;
  } else if (!p.empty() && (p[0] == 'L' || p[0] == 'l')) {
    donne = true;  // typed on the reader: an empty code is passed
  } else if (Lire(kCodeAuLecteur)) {
    donne = true;
  }
  // Only when nothing was given is the PIN dialog shown; a cancel fails the pass.
  if (!donne && !DemanderCodePorteur(&code)) {
    EffacerSecret(&code);
    return false;
  }
  // The previous code is wiped before the new one is stored; the mask exists only for a non-empty
  // code.
  OublierCode();
  g_lots.code = std::move(code);
  if (!g_lots.code.empty()) g_lots.masque.emplace(g_lots.code);
  EffacerSecret(&code);
  return true;
}

// In a health centre the card in the reader signs the lot: read again with
// the run's code, it must be the professional of the settings and the holder
// of the card read before. False when the pass must fail (reported).
bool MemeCarte() {
  // Without a PS identifier the card check is skipped.
  const std::string identifiant = Lire(kPSIdentifiant);
  if (identifiant.empty()) return true;
  std::string image;
  // The card is read again with the run's code, so a wrong code or a missing card fails here and
  // the error is reported.
  const uint16_t rc = RelireCarte(g_lots.code, &image);
  if (rc != 0) {
    SignalerErreurSesam(IdBibliotheque::Ssv, rc);
    return false;
  }
  CarteCps relue, lue;
  const SituationCps* s = nullptr;
  bool meme = SituationChoisie(&relue, &s, image) && s->champ(kChampNumero) == identifiant;
  // The situation number is the centre's: the holder tells two of its
  // professionals apart.
  if (meme && g_cartes.cpsDeCarte && LireCarteCps(g_cartes.cps.octets, &lue) &&
      !lue.adeli().empty())
    meme = relue.adeli() == lue.adeli();
  if (!meme) ErreurTeletransmission(kMessageCarteSubstituee, kTitreFormatageLots);
  return meme;
}

// The lot error handling after a library code (Eliminer_blocages).
void TraiterErreurLot(const std::string& factures, const Selection& sel, const std::string& numero,
                      uint16_t rc) {
  // Without the blockage setting, a library error leaves the invoices untouched.
  if (!Lire(kEliminerBlocages)) return;
  // Codes in these listed ranges and values leave the invoices unmarked.
  if ((rc >= 0x0001 && rc <= 0x8FFF) || (rc >= 0xF001 && rc <= 0xF007) || rc == 0xF022 ||
      rc == 0xF024 || rc == 0xF031 || rc == 0xF032 || rc == 0xF083 || rc == 0xF084 ||
      rc == 0xF086 || (rc >= 0xF0FF && rc <= 0xF101))
    return;
  // The code is written as four uppercase hex digits: 0xF123 gives "F123".
  const std::string code = plat::formater("%4.4X", static_cast<unsigned>(rc));
  const std::string liste = ListeJointe(sel.numeros);
  // An invoice that already carries an incident is offered for neutralisation. Every invoice of
  // the lot then gets the new incident code, which makes selection retry it alone.
  for (const std::string& n : sel.numeros) {
    const std::string hif = CheminDescripteur(factures, n, SorteHistorique::Facture);
    plat::DocumentProfil d;
    if (LireDescripteur(hif, &d) && !ValeurDescripteur(d, n, "Incident").empty())
      NeutraliserFacture(factures, n, sel.genre,
                         "Cette facture peut être neutralisée mais demandera à être rééditée par "_w
                         "ailleurs.\n>> Relancer les formatages pour continuer à apurer "_w
                         "automatiquement la situation."_w);
    std::string e;
    if (!plat::ecrireClesProfil(hif, n, {{"Incident", code}}, &e))
      EcrireJournal("Descripteur non écrit"_w, n, e);
  }
  EcrireJournalEtendu(plat::formater("Erreur n° %s sur lot"_w.data(), code.c_str()), numero, liste);
  EcrireIncident(code + " " + numero, liste, "lots", __LINE__);
}

}  // namespace

// The series the next pass will start from.
Serie SerieCourante() {
  return g_lots.serie;
}

void FixerFormateurLot(FormateurLot f) {
  g_lots.formateur = std::move(f);
}

void FixerRelecteurCps(RelecteurCps f) {
  g_lots.relecteur = std::move(f);
}

// Ends the series and restores the library calls for formatting and card reading.
void ReinitialiserLots() {
  FinDeSerie();
  g_lots.formateur = {};
  g_lots.relecteur = {};
}

// ---- The pass -----------------------------------------------------------------------------

IssueLot PasseFormaterLot(std::string* lotFait) {
  // A PS card image must have been read; without one the pass fails and the series ends.
  if (!ImageCpsPresente()) {
    AfficherStatut("Il faut avoir lu la carte PS");
    ErreurTeletransmission("Carte CPS non lue", kTitreFormatageLots);
    FinDeSerie();
    return IssueLot::Echec;
  }
  AfficherStatut(kStatutFormatageLot);
  const std::string factures = RepertoireTravail("FSE");
  const std::string lots = RepertoireTravail("Lots");
  // Every later failure path shows its status, ends the series (wiping the code) and returns
  // Echec.
  auto echouer = [&](std::string_view statut) {
    AfficherStatut(statut);
    FinDeSerie();
    return IssueLot::Echec;
  };
  // A fresh install has made no invoice yet, so no folder for them: nothing to put in a lot.
  if (!plat::existeDossier(factures)) {
    AfficherStatut(kStatutFinLots);
    FinDeSerie();
    return IssueLot::Rien;
  }
  std::string e;
  // The lots folder is created when missing; this fails the pass only when it cannot be made.
  if (!plat::creerDossier(lots, true, &e)) {
    ErreurTeletransmission(e, kTitreFormatageLots);
    return echouer(kStatutLotImpossible);
  }
  // Two workstations never draw one number nor take one invoice: the whole
  // pass holds both folders' locks.
  VerrouDossier verrouFactures, verrouLots;
  // Both locks are taken before the marker is read, so resumption and number drawing see one
  // workstation at a time.
  if (!verrouFactures.prendre(factures, &e) || !verrouLots.prendre(lots, &e)) {
    ErreurTeletransmission(e, kTitreFormatageLots);
    return echouer(kStatutLotImpossible);
  }
  (void)ReprendreLotInterrompu(factures, lots);
  if (plat::existeFichier(CheminDansDossier(lots, kNomMarqueLot))) {
    ErreurTeletransmission(plat::chaine(kTitreRepriseLot), kTitreFormatageLots);
    return echouer(kStatutLotImpossible);
  }

  const std::string date = DateHeureLot();
  Selection sel;
  // A non-zero kCasFSE skips selection: sel stays empty, so the pass ends with Rien.
  const int cas = Lire(kCasFSE);
  bool ok = cas != 0 || Selectionner(factures, date, &sel);
  Tracer(plat::formater("DLG Formater Lot (cas %u) = %X  (taille = %u)", static_cast<unsigned>(cas),
                        ok ? 0u : 1u, static_cast<unsigned>(sel.octets.size())));
  if (!ok) return echouer(kStatutLotImpossible);
  if (sel.incluses == 0) {
    AfficherStatut(kStatutFinLots);
    FinDeSerie();
    return IssueLot::Rien;
  }

  // The number: drawn, refused while its previous lot is pending, then
  // committed before anything names it.
  const int valeur = NumeroSuivant(DernierLot(lots, sel.genre), BornesLots(sel.genre));
  const std::string numero = TexteNumeroLot(sel.genre, valeur);
  if (std::string refus = RefusReutilisationLot(lots, numero); !refus.empty()) {
    ErreurTeletransmission("Lot " + numero + refus, kTitreReutilisation);
    return echouer(kStatutLotImpossible);
  }
  // The counter is committed before the marker, so a number is never drawn twice even if the pass
  // then stops.
  if (!ValiderCompteurLot(lots, sel.genre, numero, &e)) {
    ErreurTeletransmission(plat::chaine("Erreur système sur le compteur de lots : "_w) + e,
                           kTitreFormatageLots);
    return echouer(kStatutLotImpossible);
  }
  // Until the lot is stored the marker alone names it and its invoices: its
  // descriptor is written once, whole, after its file.
  if (!plat::remplacerFichier(CheminDansDossier(lots, kNomMarqueLot),
                              "[" + numero + "]\r\nListe=" + ListeJointe(sel.numeros), &e)) {
    ErreurTeletransmission(plat::chaine(kMessageEcritureLotImpossible) + " : " + e,
                           "Erreur système"_w);
    return echouer(kStatutEcritureLotImpossible);
  }

  // What is left is trouvees minus (incluses + ecartees), never below 0. For example, 10 found, 3
  // included and 2 excluded leave 5 and keep the series; 5 found leave 0 and turn Premier into
  // Unique.
  g_lots.serie = SerieApresSelection(
      g_lots.serie, sel.trouvees - std::min(sel.trouvees, sel.incluses + sel.ecartees));
  // comX holds when the COM type setting starts with 'X'.
  const int indicateur = IndicateurSerie(g_lots.serie, Lire(kTypeCOM).substr(0, 1) == "X");
  // The code is asked for only at the first or single lot of a series; Milieu and Dernier reuse
  // the stored one. In a health centre the card is checked right after.
  if ((g_lots.serie == Serie::Premier || g_lots.serie == Serie::Unique) &&
      (!ObtenirCode() || (sel.centre && !MemeCarte())))
    return echouer(kStatutLotImpossible);

  TamponSsv entree;
  if (!ConstruireEntree(sel, numero, date, indicateur, &entree)) {
    ErreurTeletransmission("Erreur allocation Lot", "Fonction Sesam");
    return echouer(kStatutLotImpossible);
  }
  const RessourcesLecteurs res = LireRessourcesLecteurs();
  Tracer("\nRessource PS: " + res.ps);
  Tracer("\nRessource Lecteur: " + res.lecteur);
  // The code is traced only as the mask, and only when one is held.
  Tracer("\nCode porteur PS: " + std::string(g_lots.code.empty() ? "" : kMasque));
  std::string sortie;
  const uint16_t rc = Formater(g_lots.code, entree.octets, &sortie);
  Tracer(plat::formater("Formater Lot = %X  (taille = %u)", static_cast<unsigned>(rc),
                        static_cast<unsigned>(sortie.size())));
  const bool centre = CentreDeSante();
  // These two codes, each for its own case, are reported as a library setup that does not match
  // the practice type.
  if ((rc == 0xA004 && centre) || (rc == 0xB00F && !centre)) {
    AfficherStatut(kStatutErreurLot);
    ErreurTeletransmission(
        centre ? plat::chaine("Librairies installées incorrectes dans le cas d'un Centre de "_w
                              "Santé"_w)
               : plat::chaine("Librairies installées incorrectes dans le cas d'une activité "_w
                              "libérale"_w),
        "Erreur de configuration sur le poste");
    return echouer(kStatutErreurLot);
  }
  // Any other failure is reported and marks the invoices. The marker stays; the next pass finds no
  // stored digest and undoes the lot.
  if (rc != 0) {
    AfficherStatut(kStatutErreurLot);
    SignalerErreurSesam(IdBibliotheque::Ssv, rc);
    TraiterErreurLot(factures, sel, numero, rc);
    return echouer(kStatutErreurLot);
  }
  // On a write failure the marker is left, so the next pass finishes or undoes what was written.
  if (!EcrireLot(factures, lots, sel, numero, date, sortie, &e)) {
    ErreurTeletransmission(kMessageEcritureLotImpossible, "Erreur système"_w);
    EcrireJournal(kMessageEcritureLotImpossible, numero, e);
    return echouer(kStatutEcritureLotImpossible);
  }
  // The marker goes only after full success. If deleting it fails, the next pass finds a complete
  // lot and harmlessly sets its invoices aside again.
  if (!plat::supprimerFichier(CheminDansDossier(lots, kNomMarqueLot), &e))
    EcrireJournal("Marque non supprimée"_w, numero, e);
  AfficherStatut(kStatutLotFormate);
  g_lots.serie = SerieApresLot(g_lots.serie);
  // A series that just ended with Dernier or Unique wipes the code, so the next run asks for it
  // again.
  if (g_lots.serie == Serie::Premier) OublierCode();
  if (lotFait) *lotFait = numero;
  return IssueLot::Formate;
}

// A formatted lot means more invoices may remain, so the work unit continues; Rien and Echec end
// it.
Unite TravailFormaterLot(plat::HWND, int) {
  return PasseFormaterLot() == IssueLot::Formate ? Unite::Reste : Unite::Fini;
}

}  // namespace qv
