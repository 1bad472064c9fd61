// descripteurs.cc - operations on lot and file descriptors.
#include "teletrans/descripteurs.h"

#include <algorithm>

#include "core/config.h"
#include "core/reglages.h"
#include "exchange/erreurs.h"
#include "exchange/evenements.h"
#include "invoicing/cache.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/tables.h"
#include "invoicing/verrou.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "teletrans/commun.h"
#include "teletrans/lots.h"
#include "teletrans/numeros.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// The lot's path in the "Lots" working folder, with extension "lot", is turned into its "hil"
// descriptor path.
std::string DescripteurLot(std::string_view lot) {
  return CheminDescripteurLot(CheminLot(RepertoireTravail("Lots"), lot, "lot"), "hil");
}

// The file "<fichier>.b2" in the "Fichiers" working folder is turned into its "hib" descriptor
// path.
std::string DescripteurFichier(std::string_view fichier) {
  return CheminDescripteurLot(
      CheminDansDossier(RepertoireTravail("Fichiers"), std::string(fichier) + ".b2"), "hib");
}

std::string DescripteurFacture(std::string_view numero) {
  return CheminDescripteur(RepertoireTravail("FSE"), numero, SorteHistorique::Facture);
}

// A key of a descriptor's section; "" when missing.
std::string Valeur(const std::string& chemin, std::string_view section, std::string_view cle) {
  // An absent key and an empty value are not told apart; callers test empty() for both.
  auto v = plat::chercherProfil(chemin, section, cle);
  return v ? *v : std::string();
}

// Both the file and the section named by the lot or invoice number must exist; callers skip an
// entry otherwise rather than create its descriptor.
bool Existe(const std::string& chemin, std::string_view section) {
  return plat::existeFichier(chemin) && plat::sectionProfilExiste(chemin, section);
}

// Example: "Sent" and "late" give "Sent - late"; an empty info gives "late" alone.
std::string AjouterInfo(const std::string& info, std::string_view texte) {
  return info.empty() ? std::string(texte) : info + " - " + std::string(texte);
}

// The lot's cache entry is replaced by one built again from the folder, so listings show the
// descriptor changes just written; the result is ignored.
void RafraichirLot(std::string_view lot) {
  const std::string lots = RepertoireTravail("Lots");
  (void)CacheRemplacer(lots, lot, EntreeDuDossier(lots, lot, SorteHistorique::Lot));
}

// Today's date followed by hour and minute on two digits each, so 9:05 gives the date then "0905".
std::string Maintenant() {
  const plat::DateHeure h = plat::horloge().maintenant();
  return DateDuJour() + plat::formater("%02d%02d", h.heure, h.minute);
}

}  // namespace

// The file's number, taken from its name, names the section whose "Liste" key is split; invalid
// lot numbers are dropped, and a name without a number gives an empty list.
std::vector<std::string> LotsDuFichier(std::string_view fichier) {
  std::string numero;
  if (!NumeroDuFichier(fichier, &numero)) return {};
  std::vector<std::string> r;
  for (std::string& l : DecouperListe(Valeur(DescripteurFichier(fichier), numero, "Liste")))
    if (NumeroLotValide(l)) r.push_back(std::move(l));
  return r;
}

// Same as LotsDuFichier one level down: the lot's own section "Liste" in its descriptor, keeping
// only valid invoice numbers.
std::vector<std::string> FacturesDuLot(std::string_view lot) {
  if (!NumeroLotValide(lot)) return {};
  std::vector<std::string> r;
  for (std::string& n : DecouperListe(Valeur(DescripteurLot(lot), lot, "Liste")))
    if (NumeroFactureValide(n)) r.push_back(std::move(n));
  return r;
}

// Each lot of the file with an existing descriptor section gets cle = valeur, then its cache entry
// is rebuilt.
void SSV_ItemUpdate_Lots(std::string_view fichier, std::string_view cle, std::string_view valeur) {
  for (const std::string& lot : LotsDuFichier(fichier)) {
    const std::string d = DescripteurLot(lot);
    if (!Existe(d, lot)) continue;
    EcrireDescripteur(d, lot, {{std::string(cle), std::string(valeur)}});
    RafraichirLot(lot);
  }
}

// The value is handed on as given, and left unset when valeur is absent.
void ItemUpdate_FSE(std::string_view lot, std::string_view cle,
                    std::optional<std::string_view> valeur) {
  const std::string factures = RepertoireTravail("FSE");
  // The cache changes for all invoices are grouped and written once after the loop; the results of
  // commencer and ecrire are ignored.
  CacheGroupe cache(factures);
  (void)cache.commencer();
  for (const std::string& n : FacturesDuLot(lot)) {
    const std::string d = DescripteurFacture(n);
    if (!Existe(d, n)) continue;
    EcrireDescripteur(d, n,
                      {{std::string(cle),
                        valeur ? std::optional<std::string>(std::string(*valeur)) : std::nullopt}});
    cache.retirer(n);
    cache.ajouter(EntreeDuDossier(factures, n, SorteHistorique::Facture));
  }
  (void)cache.ecrire();
}

// Cuts three characters before the first '*', which drops a " - " separator too, then appends note
// after a space. Example: "Sent - *old" with "new" gives "Sent new". A '*' in the first three
// places cuts at the star; with no '*', the whole info is kept.
std::string InfoAvecNote(std::string_view info, std::string_view note) {
  std::string garde(info);
  const std::size_t etoile = garde.find('*');
  if (etoile != std::string::npos) garde.resize(etoile > 2 ? etoile - 3 : etoile);
  return garde + " " + std::string(note);
}

// Because InfoAvecNote cuts at the first '*', earlier starred text in an invoice's Info is
// replaced rather than stacked.
void InfoUpdate_FSE(std::string_view lot, std::string_view note) {
  for (const std::string& n : FacturesDuLot(lot)) {
    const std::string d = DescripteurFacture(n);
    if (!Existe(d, n)) continue;
    EcrireDescripteur(d, n, {{"Info", InfoAvecNote(Valeur(d, n, "Info"), note)}});
  }
}

// A failed record for one invoice is journaled and the loop goes on with the rest.
void SSV_Touche_Factures_du_lot_str(std::string_view lot, std::string_view nomFichier, char code,
                                    std::string_view texte) {
  for (const std::string& n : FacturesDuLot(lot)) {
    std::string e;
    if (!AjouterEnregistrement(nomFichier, n, code, texte, &e))
      EcrireJournal("Enregistrement non écrit"_w, n, e);
  }
}

// True when the lot itself or any of its invoices, under the key suffixed by the lot's part, holds
// "O". Deverrouille_LOTS relies on this to tell a second failure from a first.
bool LotReemis(std::string_view lot) {
  if (Valeur(DescripteurLot(lot), lot, "Réémission"_w) == "O") return true;
  const std::string cle = plat::chaine("Réémission"_w) + PartieDuLot(lot);
  for (const std::string& n : FacturesDuLot(lot))
    if (Valeur(DescripteurFacture(n), n, cle) == "O") return true;
  return false;
}

// An invalid number returns false without setting *err. The "Lots" folder lock must be taken
// before either file is renamed.
bool ReactiverLot(std::string_view lot, std::string* err) {
  if (!NumeroLotValide(lot)) return false;
  const std::string lots = RepertoireTravail("Lots");
  VerrouDossier verrou;
  if (!verrou.prendre(lots, err)) return false;
  const std::string lo_ = CheminLot(lots, lot, "lo_"), lotp = CheminLot(lots, lot, "lot");
  // The lock file "lo_" is renamed back to "lot" so the lot can be sent again.
  if (plat::existeFichier(lo_) && !plat::renommerFichier(lo_, lotp, true, err)) return false;
  // With no "lot" file there is nothing to reset, and this still counts as success.
  if (!plat::existeFichier(lotp)) return true;
  // Dans, Envoi and Erreur are handed over unset for the lot, and the matching per-part keys are
  // handed over the same way for each invoice.
  EcrireDescripteur(DescripteurLot(lot), lot,
                    {{"Dans", std::nullopt}, {"Envoi", std::nullopt}, {"Erreur", std::nullopt}});
  ItemUpdate_FSE(lot, "Envoi" + PartieDuLot(lot), std::nullopt);
  ItemUpdate_FSE(lot, "Erreur" + PartieDuLot(lot), std::nullopt);
  RafraichirLot(lot);
  return true;
}

// Only when the kMarqueAcquitte setting is on, a sent file ".b_" is renamed ".__"; a failure is
// only journaled.
void MarquerFichierAcquitte(std::string_view fichier) {
  if (!Lire(kMarqueAcquitte)) return;
  const std::string b2 = RepertoireTravail("Fichiers");
  const std::string envoye = CheminDansDossier(b2, std::string(fichier) + ".b_");
  std::string e;
  if (plat::existeFichier(envoye) &&
      !plat::renommerFichier(envoye, CheminDansDossier(b2, std::string(fichier) + ".__"), true, &e))
    EcrireJournal("Fichier non marqué"_w, fichier, e);
}

// Renames "lo_" to "l__", then marks the file named by the lot's "Dans" key as well, but only when
// that name yields a file number.
void MarquerLotAcquitte(std::string_view lot) {
  if (!Lire(kMarqueAcquitte) || !NumeroLotValide(lot)) return;
  const std::string lots = RepertoireTravail("Lots");
  std::string e;
  if (plat::existeFichier(CheminLot(lots, lot, "lo_")) &&
      !plat::renommerFichier(CheminLot(lots, lot, "lo_"), CheminLot(lots, lot, "l__"), true, &e))
    EcrireJournal("Lot non marqué"_w, lot, e);
  const std::string dans = Valeur(DescripteurLot(lot), lot, "Dans");
  std::string numero;
  if (NumeroDuFichier(dans, &numero)) MarquerFichierAcquitte(dans);
}

// Setting the last-but-one character to '_' turns ".fs_" into ".f__" and ".dr_" into ".d__";
// missing files are skipped and failed renames journaled.
void FinaliserFacturesDuLot(std::string_view lot) {
  const std::string factures = RepertoireTravail("FSE");
  for (const std::string& n : FacturesDuLot(lot)) {
    for (const char* ext : {".fs_", ".dr_"}) {
      const std::string c = CheminDansDossier(factures, "File" + n + ext);
      if (!plat::existeFichier(c)) continue;
      std::string final = c;
      final[final.size() - 2] = '_';
      std::string e;
      if (!plat::renommerFichier(c, final, true, &e))
        EcrireJournal("Facture non finalisée"_w, n, e);
    }
  }
}

// A lot counts when its descriptor shows a send (Envoi set) and no error. Characters 5 to 7 of
// each listed name are taken as the lot number.
int LotsEnAttenteArl() {
  int n = 0;
  for (const std::string& nom : ListerLotsOuFichiers(RepertoireTravail("Lots"), "lo_")) {
    const std::string lot = nom.substr(5, 3);
    if (!NumeroLotValide(lot)) continue;
    const std::string d = DescripteurLot(lot);
    if (!Valeur(d, lot, "Envoi").empty() && Valeur(d, lot, "Erreur").empty()) ++n;
  }
  return n;
}

// An extension starting with 'b' selects files, anything else lots. Without the global descriptor,
// matching names are listed with the extension stripped. With it, the sections of File.gib or
// File.gil are read instead, and the rest of the extension plays no part.
std::vector<std::string> ListerLotsOuFichiers(std::string_view dossier,
                                              std::string_view extension) {
  const bool fichiers = extension.size() > 0 && extension[0] == 'b';
  std::vector<std::string> r;
  if (!Lire(kDescripteurGlobal)) {
    for (const std::string& nom : plat::listerFichiers(dossier, "*." + std::string(extension)))
      r.push_back(nom.substr(0, nom.rfind('.')));
    return r;
  }
  const std::string global = CheminDansDossier(dossier, fichiers ? "File.gib" : "File.gil");
  for (const std::string& s : plat::sectionsProfil(global)) {
    if (s == "Type") continue;
    if (!fichiers) {
      if (NumeroLotValide(s)) r.push_back(NomLot(s));
      continue;
    }
    // Only three-character sections name files. When the section has a Régime, the first two
    // letters of "CTER" give way to the destination type. That type comes from the
    // kTypeDestinataire setting, else from the Typedest table, else is "XX". Example: type "A"
    // pads to "AX", so section "123" gives "AXER123".
    if (s.size() != 3) continue;
    std::string nom = "CTER" + s;
    const std::string regime = Valeur(global, s, "Régime"_w);
    if (!regime.empty()) {
      std::string type = Lire(kTypeDestinataire);
      if (type.empty() && !ChercherTable("Typedest", regime, 1, &type)) type = "XX";
      nom.replace(0, 2, (type + "XX").substr(0, 2));
    }
    r.push_back(nom);
  }
  return r;
}

// Returns false when any lot could be neither marked in persistent error nor unlocked. Lots
// skipped here do not change the result.
bool Deverrouille_LOTS(std::string_view fichier, std::string_view cause) {
  MarquerFichierAcquitte(fichier);
  const std::string lots = RepertoireTravail("Lots");
  bool tous = true;
  for (const std::string& lot : LotsDuFichier(fichier)) {
    const std::string d = DescripteurLot(lot);
    if (!Existe(d, lot)) continue;
    const std::string s = PartieDuLot(lot);
    if (!plat::existeFichier(CheminLot(lots, lot, "lo_")) &&
        plat::existeFichier(CheminLot(lots, lot, "lot")) && Valeur(d, lot, "Envoi").empty()) {
      // Unlocked already and not sent since: the same refusal reported again
      // (a notice and a service message) is no second failure.
      EcrireJournal("Lot déjà déverrouillé"_w, lot, cause);
      continue;
    }
    // A lot already resent that is refused again is put in persistent error. Its lot and invoices
    // are noted 'X', a warning is recorded, and the lot is marked acknowledged instead of being
    // unlocked.
    if (LotReemis(lot)) {
      EcrireDescripteur(d, lot,
                        {{"Info", AjouterInfo(Valeur(d, lot, "Info"), "Erreur persistante")},
                         {"Erreur", std::string(cause)}});
      InfoUpdate_FSE(lot, std::string(kMarqueInfo) + "Erreur persistante");
      ItemUpdate_FSE(lot, "Erreur" + s, cause);
      (void)EnregistrerSignalement(
          plat::chaine("Erreur persistante :\n>> Des FSE/DRE sont définitivement en erreur de "_w
                       "télétransmission et vraisemblablement non prises en compte.\n>> Ces "_w
                       "FSE/DRE doivent être rééditées par le circuit papier traditionnel.\n     "_w
                       "(relire ces factures et imprimer un duplicata)"_w),
          "Avertissement", plat::MB_OK | plat::MB_ICONWARNING, true);
      NoterLot(lot, 'X', cause);
      NoterFactures(FacturesDuLot(lot), GenreDuNumero(lot), 'X', cause);
      EcrireJournal("Erreur sur lot", lot, cause);
      MarquerLotAcquitte(lot);
    } else if (plat::existeFichier(CheminLot(lots, lot, "lo_"))) {
      std::string e;
      if (!plat::renommerFichier(CheminLot(lots, lot, "lo_"), CheminLot(lots, lot, "lot"), true,
                                 &e)) {
        EcrireJournal("Lot non déverrouillé"_w, lot, e);
        tous = false;
        continue;
      }
      const std::string info = Valeur(d, lot, "Info");
      EcrireDescripteur(d, lot,
                        {{"Dans", std::nullopt},
                         {"Envoi", std::nullopt},
                         {plat::chaine("Réémission"_w), "O"},
                         {"Info", (info.empty() ? "" : info + " - ") + "Lot " + std::string(cause) +
                                      plat::chaine(" déverrouillé"_w)}});
      ItemUpdate_FSE(lot, "Envoi" + s, std::nullopt);
      ItemUpdate_FSE(lot, plat::chaine("Réémission"_w) + s, "O");
      NoterLot(lot, 'I', cause);
    } else {
      NoterLot(lot, 'I', cause);
      tous = false;
    }
    RafraichirLot(lot);
  }
  return tous;
}

// Unlike Deverrouille_LOTS, every lot of the file goes straight to error with no resend path, and
// each is marked acknowledged.
void Deverrouille_FSE(std::string_view fichier, std::string_view texte) {
  MarquerFichierAcquitte(fichier);
  for (const std::string& lot : LotsDuFichier(fichier)) {
    const std::string d = DescripteurLot(lot);
    if (!Existe(d, lot)) continue;
    EcrireDescripteur(
        d, lot,
        {{"Erreur", std::string(texte)}, {"Info", AjouterInfo(Valeur(d, lot, "Info"), texte)}});
    ItemUpdate_FSE(lot, "Erreur" + PartieDuLot(lot), texte);
    NoterLot(lot, 'X', texte);
    EcrireJournal("Erreur sur lot", lot, texte);
    MarquerLotAcquitte(lot);
    RafraichirLot(lot);
  }
}

// FSE lots of type IRIS or DEGRADE are left out. The others get an Attente time stamp and a note
// in Info, and their lock files are left as they are.
void SSV_Mise_en_attente_LOTS(std::string_view fichier, std::string_view cause) {
  for (const std::string& lot : LotsDuFichier(fichier)) {
    const std::string d = DescripteurLot(lot);
    if (!Existe(d, lot)) continue;
    const std::string type = Valeur(d, lot, "Type");
    if (GenreDuNumero(lot) == GenreLot::FSE && (type == "IRIS" || type == "DEGRADE")) continue;
    const std::string info = Valeur(d, lot, "Info");
    EcrireDescripteur(d, lot,
                      {{"Attente", Maintenant()},
                       {"Info", (info.empty() ? "" : info + " - ") + "Lot " + std::string(cause) +
                                    " mis en attente"}});
    NoterLot(lot, 'I', "en attente");
    RafraichirLot(lot);
  }
}

}  // namespace qv
