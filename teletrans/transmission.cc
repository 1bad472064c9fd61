// transmission.cc - command 68: one transmission file per pass.
//
// Map: state; lots (setting aside, neutralising); the marker; selection;
// the input buffer; the finished bytes; the pass and the command.
#include "teletrans/transmission.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "cards/images.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "exchange/erreurs.h"
#include "invoicing/cache.h"
#include "invoicing/empreintes.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/tables.h"
#include "invoicing/verrou.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/codes_retour.h"
#include "sesam/groupes.h"
#include "sesam/routage.h"
#include "sesam/tampon.h"
#include "teletrans/chiffrement.h"
#include "teletrans/commun.h"
#include "teletrans/lots.h"
#include "teletrans/numeros.h"

namespace qv {

using namespace plat::litteraux;

std::string AdresseParRelaisAMC(std::string_view adresse, std::string_view relais) {
  // An empty address or an empty relay leaves the address unchanged.
  if (adresse.empty() || relais.empty()) return std::string(adresse);
  static constexpr std::string_view kGenres[] = {"DRE.IP", "DRE.MA", "DRE.NR",
                                                 "DRE.SA", "DRE.SP", "DRE.OR"};
  const std::string_view tete = adresse.substr(0, 6);
  const bool genre = std::find(std::begin(kGenres), std::end(kGenres), tete) != std::end(kGenres);
  // An address starting with one of the six prefixes keeps its first 7 characters and then gets
  // the relay: "DRE.MA.x" with relay "R" gives "DRE.MA.R". Any other address keeps 4 characters
  // followed by "9999999999.", so "ABCDxyz" gives "ABCD9999999999.R".
  std::string r =
      genre ? std::string(adresse.substr(0, 7)) : std::string(adresse.substr(0, 4)) + "9999999999.";
  return r + std::string(relais);
}

namespace {

// ---- State --------------------------------------------------------------------------------

FormateurFichier g_formateurFichier;  // empty: the library

uint16_t FormaterFichier(std::string_view entree, std::string* sortie) {
  // A formatter installed by FixerFormateurFichier takes the place of the library call.
  if (g_formateurFichier) return g_formateurFichier(entree, sortie);
  return AppelFormaterFichier(entree, sortie);
}

std::string DateHeureFichier() {
  const plat::DateHeure h = plat::horloge().maintenant();
  return DateDuJour() + plat::formater("%02d%02d", h.heure, h.minute);
}

// ---- Lots ---------------------------------------------------------------------------------

// Offers to neutralise a lot that blocks the chain; |note| empty is the
// final form. Shown only outside a caller's interaction; else "no".
void NeutraliserLot(const std::string& lots, const std::string& lot, std::string_view note) {
  // Nothing is offered unless the setting for removing blockages is on.
  if (!Lire(kEliminerBlocages)) return;
  std::string texte = plat::chaine("Erreur récurrente"_w) + " :\n>> Le lot " + lot +
                      plat::chaine(
                          " est détecté comme erroné et bloque le processus de "_w
                          "télétransmission."_w);
  if (!note.empty()) texte += "\n>> " + std::string(note);
  texte += "\n\nVoulez-vous définitivement neutraliser ce lot ?"_w;
  // oui stays false when the question fails or is answered no, and the lot is then left as it is.
  bool oui = false;
  (void)PoserQuestion(texte, "Erreur en formatage de fichiers",
                      plat::MB_YESNO | plat::MB_ICONWARNING | kStyleBouton2ParDefaut,
                      !g_interaction.interactEnCours, &oui);
  if (!oui) return;
  const std::string chemin = CheminLot(lots, lot, "lot");
  std::string e;
  // Without a note the lot becomes ".l__". With a note, its descriptor first gets the error keys
  // and it then becomes ".lo_".
  if (note.empty()) {
    if (!plat::renommerFichier(chemin, CheminLot(lots, lot, "l__"), true, &e))
      EcrireJournal("Lot non neutralisé"_w, lot, e);
  } else if (!plat::ecrireClesProfil(
                 CheminLot(lots, lot, "hil"), lot,
                 {{"Erreur", "Lot causant erreur de formatage"},
                  {"Info", "\xFF\x81\x60" + plat::chaine("Erreur persistante - lot neutralisé"_w)}},
                 &e) ||
             !plat::renommerFichier(chemin, CheminLot(lots, lot, "lo_"), true, &e)) {
    EcrireJournal("Lot non neutralisé"_w, lot, e);
  }
  (void)CacheRemplacer(lots, lot, EntreeDuDossier(lots, lot, SorteHistorique::Lot));
  SignalerIncident("lot causant erreur de formatage", lot, "transmission", __LINE__);
}

// Setting one lot of the file aside: Dans, then .lot -> .lo_. Idempotent.
bool RangerLot(const std::string& lots, const std::string& lot, const std::string& nom,
               std::string* err) {
  const std::string chemin = CheminLot(lots, lot, "lot");
  // A missing ".lot" means the lot was already set aside, which makes repeating the call harmless.
  if (!plat::existeFichier(chemin)) return true;
  // Dans is written before the rename. After a crash between the two, the lot still shows ".lot"
  // with Dans naming its file, and both ReprendreFichierInterrompu and SelectionnerLots rely on
  // that.
  if (!plat::ecrireClesProfil(CheminLot(lots, lot, "hil"), lot, {{"Dans", nom}}, err)) return false;
  if (!plat::renommerFichier(chemin, CheminLot(lots, lot, "lo_"), true, err)) return false;
  (void)CacheRemplacer(lots, lot, EntreeDuDossier(lots, lot, SorteHistorique::Lot));
  return true;
}

std::vector<std::string> Temporaires(const std::string& fichiers, const std::string& nom) {
  // Callers index this list: [0] holds the finished bytes in progress, [1] the plain bytes for
  // encryption, [2] the encrypted bytes.
  return {CheminDansDossier(fichiers, nom + std::string(kSuffixeEnCours)),
          CheminDansDossier(fichiers, nom + ".clair~"),
          CheminDansDossier(fichiers, nom + ".chiffre~")};
}

void Supprimer(const std::string& chemin) {
  std::string e;
  bool absent = false;
  // A file that is already absent is not an error.
  if (!plat::supprimerFichier(chemin, &e, &absent) && !absent)
    EcrireJournal("Fichier non supprimé"_w, chemin, e);
}

// Steps 4 and 5 once the descriptor and the finished bytes are there.
bool Terminer(const std::string& lots, const std::string& fichiers, const std::string& nom,
              const std::vector<std::string>& liste, std::string* err) {
  for (const std::string& lot : liste)
    if (NumeroLotValide(lot) && !RangerLot(lots, lot, nom, err)) return false;
  const std::string temp = Temporaires(fichiers, nom)[0];
  const std::string b2 = CheminDansDossier(fichiers, nom + ".b2");
  // The kept copy is the finished file itself: encrypted whenever the file is.
  if (Lire(kGarderB2) &&
      !plat::copierFichier(temp, CheminDansDossier(fichiers, nom + ".xb2"), false, err))
    return false;
  // The rename to ".b2" comes last. Its existence is what ReprendreFichierInterrompu takes as a
  // finished file, so nothing may follow it.
  return plat::renommerFichier(temp, b2, false, err);
}

}  // namespace

// ---- The marker ---------------------------------------------------------------------------

RepriseFichier ReprendreFichierInterrompu(const std::string& lots, const std::string& fichiers) {
  const std::string marque = CheminDansDossier(fichiers, kNomMarqueFichier);
  // Without a marker no file was interrupted.
  if (!plat::existeFichier(marque)) return RepriseFichier::Aucune;
  // The marker names its file on its first line: Fichier_B2 may be another
  // workstation's by now.
  std::string contenu;
  (void)plat::lireFichier(marque, &contenu);
  // EcrireNumero writes the marker as "[" + name + "]\r\n" followed by the lots' bytes. A marker
  // not in that shape gives an empty name.
  const std::size_t fin = contenu.find("]\r\n");
  const std::string nom = !contenu.empty() && contenu[0] == '[' && fin != std::string::npos
                              ? contenu.substr(1, fin - 1)
                              : std::string();
  std::string numero, e;
  RepriseFichier r = RepriseFichier::Defaite;
  if (NumeroDuFichier(nom, &numero)) {
    const std::string hib = CheminDansDossier(fichiers, nom + ".hib");
    const std::string temp = Temporaires(fichiers, nom)[0];
    plat::DocumentProfil d;
    std::string octets;
    // avecD holds only when the descriptor exists and has a section for this file's number.
    const bool avecD = LireDescripteur(hib, &d) && d.sectionExiste(numero);
    const std::vector<std::string> liste = DecouperListe(ValeurDescripteur(d, numero, "Liste"));
    // There are three cases. A ".b2" means the file was finished. Temporary bytes that match the
    // descriptor's SHA256Fic mean only steps 4 and 5 remain. Anything else is rolled back.
    if (plat::existeFichier(CheminDansDossier(fichiers, nom + ".b2"))) {
      r = RepriseFichier::Terminee;
    } else if (avecD && plat::lireFichier(temp, &octets) &&
               EmpreinteSha256(octets) == ValeurDescripteur(d, numero, "SHA256Fic")) {
      if (!Terminer(lots, fichiers, nom, liste, &e)) {
        EcrireJournal("Reprise du fichier impossible"_w, nom, e);
        // Returning here leaves the marker, so OuvrirDossiers refuses the pass until recovery
        // succeeds.
        return RepriseFichier::Aucune;  // the marker stays
      }
      r = RepriseFichier::Terminee;
    } else {
      // Never finished: its lots take their name back, its traces go.
      for (const std::string& lot : liste) {
        if (!NumeroLotValide(lot)) continue;
        const std::string hil = CheminLot(lots, lot, "hil");
        // Only lots whose Dans names this file are restored; a lot listed here may since have gone
        // into another file.
        if (plat::lireProfil(hil, lot, "Dans", "", 16) != nom) continue;
        // ".lo_" returns to ".lot" only when no ".lot" of that number exists, so nothing is
        // overwritten.
        if (plat::existeFichier(CheminLot(lots, lot, "lo_")) &&
            !plat::existeFichier(CheminLot(lots, lot, "lot")) &&
            !plat::renommerFichier(CheminLot(lots, lot, "lo_"), CheminLot(lots, lot, "lot"), false,
                                   &e)) {
          EcrireJournal("Reprise du fichier impossible"_w, nom, e);
          return RepriseFichier::Aucune;
        }
        // Removing Dans lets SelectionnerLots take the lot again, since it rejects any lot with
        // Dans set.
        if (!plat::supprimerCleProfil(hil, lot, "Dans", &e)) {
          EcrireJournal("Reprise du fichier impossible"_w, nom, e);
          return RepriseFichier::Aucune;
        }
      }
      Supprimer(hib);
    }
    // The temporaries go in both the finished and the rolled-back cases.
    for (const std::string& t : Temporaires(fichiers, nom)) Supprimer(t);
  }
  EcrireJournal(
      plat::chaine("Détection d'une interruption intempestive d'un processus critique"_w),
      "fichier " + nom +
          (r == RepriseFichier::Terminee ? plat::chaine(" terminé"_w) : plat::chaine(" annulé"_w)));
  // The marker goes last, after the outcome is journaled.
  Supprimer(marque);
  return r;
}

namespace {

// ---- Selection ----------------------------------------------------------------------------

struct SelectionFichier {
  // The first selected lot sets this; a lot number ending in an uppercase letter makes it DRE.
  GenreLot genre = GenreLot::FSE;
  std::string cle;  // Regroup of the first lot
  std::vector<std::string> lots;
  std::string octets;  // the lots' bytes, in order
  int factures = 0;
  // These are overwritten by each selected lot, so the last lot's values are the ones used.
  std::string typEmet = "TP", numEmet, numDest, adresse, entete;
};

// False when the pass must fail (reported).
bool SelectionnerLots(const std::string& lots, const std::string& date, SelectionFichier* sel) {
  std::vector<std::string> noms = plat::listerFichiers(lots, "*.lot");
  // Sorting makes lots go out in the order of their names.
  std::sort(noms.begin(), noms.end());
  if (noms.size() > 2048) {
    EcrireJournal("Formatage des fichiers limité"_w, "2048 / " + std::to_string(noms.size()));
    noms.resize(2048);
  }
  int nbMax = Lire(kNbMaxLots);
  // A setting of 0, a negative value or anything above 999 means 999.
  if (nbMax < 1 || nbMax > 999) nbMax = 999;
  const std::string identifiant = Lire(kPSIdentifiant);
  const bool verifSha = Lire(kVerifSHA256);
  for (const std::string& nom : noms) {
    const std::string chemin = CheminDansDossier(lots, nom);
    // A lot's name is "File0" plus a three-character number plus a four-character extension. For
    // example "File0123.lot" gives lot "123".
    const std::string lot = nom.size() == 12 ? nom.substr(5, 3) : std::string();
    if (nom.compare(0, 5, "File0") != 0 || !NumeroLotValide(lot)) continue;  // not a lot's name
    plat::DocumentProfil h;
    const std::string hil = CheminLot(lots, lot, "hil");
    // A ".lot" without a descriptor section is moved aside as a stray and reported, and the pass
    // continues.
    if (!LireDescripteur(hil, &h) || !h.sectionExiste(lot)) {
      std::string e;
      if (!plat::renommerFichier(chemin, CheminLot(lots, lot, "lo_"), true, &e))
        EcrireJournal("Lot non mis de côté"_w, lot, e);
      EcrireJournalEtendu(">>> fichier .lot parasite causant erreur de formatage", nom);
      EcrireIncident("fichier .lot parasite causant erreur de formatage", nom, "transmission",
                     __LINE__);
      continue;
    }
    const std::string dateLot = ValeurDescripteur(h, lot, "Date");
    // The lot's date must be digits and not later than the file's date cut to the same length. A
    // lot dated "20240105" against a file date starting "20240104" fails the whole pass.
    if (!plat::queDesChiffres(dateLot) || dateLot > date.substr(0, dateLot.size())) {
      ErreurTeletransmission(
          plat::formater("Dates du lot %s et du fichier en cours incohérentes"_w.data(),
                         lot.c_str()),
          "Erreur utilisateur");
      NeutraliserLot(lots, lot,
                     "Ce lot peut être neutralisé mais les factures qui le constituent "_w
                     "demanderont à être rééditées par ailleurs."_w);
      return false;
    }
    std::string octets;
    if (!plat::lireFichier(chemin, &octets)) continue;
    // Dans set means the lot already went into a file. A ".lot" with the same bytes as its ".lo_"
    // is a leftover and is removed. Any other case is an error that stops the pass.
    if (!ValeurDescripteur(h, lot, "Dans").empty()) {
      std::string copie;
      if (plat::lireFichier(CheminLot(lots, lot, "lo_"), &copie) && copie == octets) {
        std::string e;
        (void)plat::supprimerFichier(chemin, &e);
        EcrireJournalEtendu(">>> fichier .lot parasite causant erreur de formatage", nom);
        EcrireIncident("fichier .lot parasite causant erreur de formatage", nom, "transmission",
                       __LINE__);
        continue;
      }
      ErreurTeletransmission(plat::formater("Lot %s déjà en fichier"_w.data(), lot.c_str()),
                             "Erreur interne");
      NeutraliserLot(lots, lot, {});
      return false;
    }
    const std::string sha = ValeurDescripteur(h, lot, "SHA256Lot");
    // The digest is checked only when the setting asks for it and the descriptor records one.
    if (verifSha && !sha.empty() && sha != EmpreinteSha256(octets)) {
      ErreurTeletransmission(plat::formater("Lot %s incohérent ou corrompu"_w.data(), lot.c_str()),
                             "Erreur interne");
      NeutraliserLot(lots, lot, {});
      return false;
    }
    const std::string numEmet = ValeurDescripteur(h, lot, "NumEmet");
    std::string numPS = ValeurDescripteur(h, lot, "NumPS");
    // Without NumPS, the 8 characters before the last one of NumEmet are used. For example
    // "ABCDE123456789" gives "12345678".
    if (numPS.empty() && numEmet.size() >= 9) numPS = numEmet.substr(numEmet.size() - 9, 8);
    const std::string regroup = ValeurDescripteur(h, lot, "Regroup");
    if ((!identifiant.empty() && numPS != identifiant) || regroup.empty()) continue;
    const bool incident = !ValeurDescripteur(h, lot, "Incident").empty();
    // The first accepted lot fixes the kind and the Regroup key of the file. Later lots must share
    // that key, stop the selection at the nbMax cap, and are skipped if they carry an incident.
    if (sel->lots.empty()) {
      sel->genre = lot.back() >= 'A' && lot.back() <= 'Z' ? GenreLot::DRE : GenreLot::FSE;
      sel->cle = regroup;
    } else {
      if (regroup != sel->cle) continue;
      if (sel->lots.size() >= static_cast<std::size_t>(nbMax)) break;
      if (incident) continue;
    }
    const std::string typEmet = ValeurDescripteur(h, lot, "TypEmet");
    sel->typEmet = typEmet.empty() ? "TP" : typEmet;
    sel->numEmet = numEmet;
    sel->numDest = ValeurDescripteur(h, lot, "NumDest");
    if (!ValeurDescripteur(h, lot, "Adresse").empty())
      sel->adresse = AdresseParRelaisAMC(ValeurDescripteur(h, lot, "Adresse"), Lire(kAdresseAMC));
    sel->entete = ValeurDescripteur(h, lot, "Entete");
    sel->factures += std::atoi(ValeurDescripteur(h, lot, "NbFact").c_str());
    sel->octets += octets;
    sel->lots.push_back(lot);
    // A lot with an incident can only be first, and it ends the selection.
    if (incident) break;  // it travels alone
  }
  return true;
}

bool Groupe(TamponSsv& t, uint16_t ident, int nombre,
            const std::vector<std::pair<int, std::string>>& valeurs) {
  // pos is where the new group starts, and its fields are set relative to it. Empty values are
  // left unset.
  const std::size_t pos = t.octets.size();
  if (CreerGroupe(t, ident, nombre) != Edition::Faite) return false;
  for (const auto& [n, v] : valeurs)
    if (!v.empty() && DefinirChampA(t, pos, n, v) != Edition::Faite) return false;
  return true;
}

// The file error handling after a library code.
void TraiterErreurFichier(const std::string& lots, const SelectionFichier& sel, uint16_t rc) {
  if (!Lire(kEliminerBlocages)) return;
  // The code is written as four hexadecimal digits, so rc 0x1A gives "001A".
  const std::string code = plat::formater("%4.4X", static_cast<unsigned>(rc));
  std::string liste;
  for (const std::string& lot : sel.lots) {
    liste += (liste.empty() ? "" : "+") + lot;
    const std::string hil = CheminLot(lots, lot, "hil");
    // A lot that already carries an incident fails a second time, so it is offered for
    // neutralising.
    if (!plat::lireProfil(hil, lot, "Incident", "", 8).empty())
      NeutraliserLot(lots, lot,
                     "Ce lot peut être neutralisé mais les factures qui le constituent "_w
                     "demanderont à être rééditées par ailleurs.\n>> Relancer les formatages "_w
                     "pour continuer à apurer automatiquement la situation."_w);
    std::string e;
    // Every lot gets the code. At the next pass the first such lot travels alone
    // (SelectionnerLots), which isolates the lot at fault.
    if (!plat::ecrireClesProfil(hil, lot, {{"Incident", code}}, &e))
      EcrireJournal("Descripteur non écrit"_w, lot, e);
  }
  EcrireJournalEtendu(plat::formater("Erreur n° %s sur fichier"_w.data(), code.c_str()), liste);
  EcrireIncident(code + " " + Lire(kFichierB2), liste, "transmission", __LINE__);
}

// Encrypts |octets| for the destination. False (reported) on failure.
bool Chiffrer(const std::string& fichiers, const std::string& nom, GenreLot genre,
              std::string* octets) {
  std::string certificat, e;
  if (!CertificatDestinataire(genre, &certificat, &e)) {
    Tracer(plat::chaine("\nErreur chiffrement de fichier : "_w) + e);
    EcrireJournalEtendu(">>> Erreur chiffrement de fichier : ", e);
    ErreurTeletransmission(kMessageChiffrementImpossible, kTitreChiffrement);
    return false;
  }
  const std::vector<std::string> t = Temporaires(fichiers, nom);
  if (!plat::remplacerFichier(t[1], *octets, &e)) {
    ErreurTeletransmission(std::string(kMessageEcritureFichierImpossible) + " : " + e,
                           "Erreur système"_w);
    return false;
  }
  // The plain bytes in t[1] are encrypted into t[2]. t[1] is removed whatever the outcome.
  const int code = ChiffrerFichier(t[1], t[2], certificat, &e);
  Supprimer(t[1]);
  if (code == kBibliothequeChiffrementAbsente) {
    Supprimer(t[2]);
    Tracer("\n" + e);
    ErreurTeletransmission(kMessageBibliothequeChiffrement, kTitreBibliothequeChiffrement);
    return false;
  }
  // A failure to read back the encrypted bytes is reported like a failed encryption.
  if (code != 0 || !plat::lireFichier(t[2], octets, &e)) {
    Supprimer(t[2]);
    std::string trace = plat::chaine("\nErreur chiffrement de fichier : "_w) +
                        std::to_string(code) + " avec le certificat " + certificat;
    if (code == kCertificatExpire) trace += plat::chaine(" qui est expiré"_w);
    if (code == kCertificatPasEncoreValide) trace += " qui n'est pas encore valide";
    Tracer(trace);
    EcrireJournalEtendu(">>> Erreur chiffrement de fichier : ", certificat);
    ErreurTeletransmission(
        code == kCertificatExpire ? kMessageCertificatObsolete : kMessageChiffrementImpossible,
        kTitreChiffrement);
    return false;
  }
  // On success *octets now holds the encrypted bytes and neither temporary remains.
  Supprimer(t[2]);
  return true;
}

}  // namespace

void FixerFormateurFichier(FormateurFichier f) {
  // An empty function restores the library call.
  g_formateurFichier = std::move(f);
}

void ReinitialiserTransmission() {
  g_formateurFichier = {};
}

// ---- The pass -----------------------------------------------------------------------------

namespace {

// Where a transmission file goes.
struct Destination {
  bool dre = false;
  std::string regime, organisme, typeDest;
};

// The folders made, both locked (two workstations never put one lot in two
// files nor draw one number), an interrupted file finished or refused.
bool OuvrirDossiers(const std::string& lots, const std::string& fichiers, VerrouDossier* verrouLots,
                    VerrouDossier* verrouFichiers) {
  std::string e;
  // Both folders are created and locked before anything is read from them.
  if (!plat::creerDossier(lots, true, &e) || !plat::creerDossier(fichiers, true, &e) ||
      !verrouLots->prendre(lots, &e) || !verrouFichiers->prendre(fichiers, &e)) {
    ErreurTeletransmission(e, kTitreFormatageFichiers);
    return false;
  }
  (void)ReprendreFichierInterrompu(lots, fichiers);
  // A marker that survived recovery means it could not finish or roll back, so no new file is
  // started over it.
  if (plat::existeFichier(CheminDansDossier(fichiers, kNomMarqueFichier))) {
    ErreurTeletransmission("Détection d'une interruption intempestive d'un processus critique"_w,
                           kTitreFormatageFichiers);
    return false;
  }
  return true;
}

Destination ChoisirDestination(const SelectionFichier& sel) {
  Destination d;
  d.dre = sel.genre == GenreLot::DRE;
  if (!d.dre) {
    // For a non-DRE file, the regime is characters 6–7 of NumDest. The organisme comes from the
    // setting, else from characters 11–13. The type comes from the setting, else from column 1 of
    // table "Typedest" for the regime, else "XX".
    d.regime = sel.numDest.size() >= 8 ? sel.numDest.substr(6, 2) : std::string();
    d.organisme = Lire(kOrganismeDestinataire);
    if (d.organisme.empty() && sel.numDest.size() >= 14) d.organisme = sel.numDest.substr(11, 3);
    d.typeDest = NettoyerTransmission(Lire(kTypeDestinataire));
    if (d.typeDest.empty() && !ChercherTable("Typedest", d.regime, 1, &d.typeDest))
      d.typeDest = "XX";
  } else {
    d.typeDest = "CT";
  }
  // The type is always two characters: "A" gives "AX", "" gives "XX", "ABC" gives "AB".
  d.typeDest = (d.typeDest + "XX").substr(0, 2);
  return d;
}

// The number, committed before anything names it, with the crash marker
// that lists the file's lots. The fault is reported; the status is returned.
std::string_view EngagerNumero(const std::string& lots, const std::string& fichiers,
                               const SelectionFichier& sel, const Destination& dest,
                               std::string* numero, std::string* nom) {
  // The next number after the last file's, within the bounds, padded to three digits; 7 gives
  // "007".
  const int valeur = NumeroSuivant(DernierFichier(fichiers), BornesFichiers());
  *numero = plat::formater("%03d", valeur);
  *nom = NomFichierTransmission(dest.typeDest, *numero);
  if (std::string refus = RefusReutilisationFichier(fichiers, lots, *numero); !refus.empty()) {
    ErreurTeletransmission("Fichier " + *numero + refus, kTitreFormatageFichiers);
    return kStatutFichierImpossible;
  }
  std::string e;
  // The counter is committed, the name recorded, and then the marker is written with the lots'
  // bytes. Any interruption after this point is found by ReprendreFichierInterrompu.
  if (!ValiderCompteurFichier(fichiers, *numero, &e) ||
      !EcrireCle(kFichierB2.section, kFichierB2.cle, *nom) ||
      !plat::remplacerFichier(CheminDansDossier(fichiers, kNomMarqueFichier),
                              "[" + *nom + "]\r\n" + sel.octets, &e)) {
    ErreurTeletransmission(std::string(kMessageEcritureFichierImpossible) + " : " + e,
                           "Erreur système"_w);
    return kStatutEcritureFichierImpossible;
  }
  // An empty status means success.
  return {};
}

// The library's input buffer: groups 10, 12 and 14 (90, 92, 94 for a DRE).
bool ConstruireEntree(const SelectionFichier& sel, const Destination& dest, const std::string& date,
                      const std::string& nom, TamponSsv* entree) {
  const uint16_t d = dest.dre ? kDecalageFichierDRE : 0;
  std::string message = Lire(kMessageFichiers);
  // A message set for the regime overrides the general one.
  if (!dest.regime.empty())
    if (auto m = plat::chercherProfil(FichierConfig(), kSectionFichiers, "Message_" + dest.regime))
      message = *m;
  // The destination number comes from the first setting, then the accented setting, then the lot's
  // NumDest.
  std::string numDestFichier = Lire(kNumeroDestinataire);
  if (numDestFichier.empty()) numDestFichier = Lire(kNumeroDestinataireAccent);
  if (numDestFichier.empty()) numDestFichier = sel.numDest;
  std::string champ6;
  std::string colonne2;
  // Field 6 is filled only for non-DRE files, and only when the type was set explicitly or table
  // "Typedest" column 2 holds "0" for the regime.
  if (!dest.dre && (!Lire(kTypeDestinataire).empty() ||
                    (ChercherTable("Typedest", dest.regime, 2, &colonne2) && colonne2 == "0")))
    champ6 = dest.typeDest;
  *entree = NouveauTampon(16384);
  std::vector<std::pair<int, std::string>> g12 = {{1, date},
                                                  {2, nom.substr(0, 2) + nom.substr(3)},
                                                  {3, std::to_string(sel.lots.size())},
                                                  {4, std::to_string(sel.octets.size())}};
  if (!dest.dre) {
    g12.insert(
        g12.end(),
        {{5, NettoyerTransmission(Lire(kApplicationFichiers))}, {6, champ6}, {7, numDestFichier}});
  }
  return Groupe(*entree, static_cast<uint16_t>(kGroupeFichierCle + d), 1, {{1, sel.cle}}) &&
         Groupe(*entree, static_cast<uint16_t>(kGroupeFichierDonnees + d), dest.dre ? 4 : 7, g12) &&
         Groupe(*entree, static_cast<uint16_t>(kGroupeFichierEmetteur + d), 3,
                {{1, sel.typEmet},
                 {2, AvecZeros(sel.numEmet, 14)},
                 {3, NettoyerTransmission(message.substr(0, 37))}});
}

// The finished bytes (header, lots, trailer), compressed and encrypted as
// the settings ask, and the file's type. False with the step that failed.
bool OctetsDuFichier(std::string_view sortie, const SelectionFichier& sel, const Destination& dest,
                     const std::string& fichiers, const std::string& nom, std::string* octets,
                     std::string* type, std::string* echec) {
  // The offset follows the output itself: whether the library returned the DRE header group.
  const bool sortieDre =
      GroupeExiste(sortie, kGroupeFichierEntete + kDecalageSortieFichierDRE, 1) == 1;
  const uint16_t d = sortieDre ? kDecalageSortieFichierDRE : 0;
  *octets = ChampTexte(sortie, static_cast<uint16_t>(kGroupeFichierEntete + d), 1) + sel.octets +
            ChampTexte(sortie, static_cast<uint16_t>(kGroupeFichierFin + d), 1);
  const bool dre = dest.dre;
  *type = dre ? "DRE/DR" : "FSE/B2";
  const std::string& regroup = sel.cle;
  const std::size_t rangUsage = dre ? 57 : 23;
  // Character 57 of the key for a DRE, or 23 otherwise, marks a test ('T') or demo ('D') file.
  if (regroup.size() > rangUsage && regroup[rangUsage] == 'T')
    *type = dre ? "DRETEST/DR" : "FSETEST/B2";
  if (regroup.size() > rangUsage && regroup[rangUsage] == 'D')
    *type = dre ? "DREDEMO/DR" : "FSEDEMO/B2";
  const std::string typeImpose = Lire(dre ? kTypeFichierDRE : kTypeFichierFSE);
  if (!typeImpose.empty()) *type = typeImpose;
  *type = plat::majuscules1252(*type);
  if (Lire(kCompression)) {
    std::string gz;
    if (!CompresserGzip(*octets, &gz)) {
      ErreurTeletransmission(kMessageEcritureFichierImpossible, "Erreur système"_w);
      *echec = "gzip";
      return false;
    }
    *octets = std::move(gz);
    *type += "/Z";
  }
  if (Lire(kChiffrement)) {
    if (!Chiffrer(fichiers, nom, sel.genre, octets)) {
      *echec = "chiffrement";
      return false;
    }
    *type += type->back() == 'Z' ? "K" : "/K";
  }
  return true;
}

// The file's descriptor, whole: its lots, its type, the mail's subject.
bool EcrireDescripteurFichier(const std::string& fichiers, const SelectionFichier& sel,
                              const Destination& dest, const std::string& date,
                              const std::string& numero, const std::string& nom,
                              const std::string& liste, const std::string& type,
                              std::string_view octets, std::string* e) {
  plat::DocumentProfil h;
  const std::string hib = CheminDansDossier(fichiers, nom + ".hib");
  (void)LireDescripteur(hib, &h);
  // The number's old section is removed so that no key from an earlier attempt survives.
  h.supprimerSection(numero);
  std::vector<std::pair<std::string, std::string>> cles = {{"Liste", liste}, {"Type", type}};
  // Unless the setting's first character is "X", the routing keys and the mail subject are added.
  if (Lire(kTypeCOM).substr(0, 1) != "X") {
    const std::string& regroup = sel.cle;
    std::string numPS = Lire(kPSIdentifiant);
    // Without a configured identifier, NumPS is characters 7–14 of the Regroup key.
    if (numPS.empty() && regroup.size() >= 15) numPS = regroup.substr(7, 8);
    cles.emplace_back("NumPS", numPS);
    if (!dest.dre) {
      cles.emplace_back("Régime"_w, dest.regime);
      cles.emplace_back("Organisme_destinataire", dest.organisme);
    }
    if (!sel.adresse.empty()) cles.emplace_back("Adresse", sel.adresse);
    // The subject is the header, NumEmet padded to 14, the date with "0000" and the number, and
    // the invoice count in five digits (12 gives "00012"), joined by "/".
    cles.emplace_back("SMTP_Subject", sel.entete + "/" + AvecZeros(sel.numEmet, 14) + "/" + date +
                                          "0000" + numero + "/" +
                                          plat::formater("%05d", sel.factures));
  }
  // This digest is what ReprendreFichierInterrompu compares with the temporary bytes to decide
  // whether to finish the file.
  cles.emplace_back("SHA256Fic", EmpreinteSha256(octets));
  bool ok = h.ecrire("Type", "Format", "Standard", e);
  // Once one write fails, ok stays false and the remaining keys are not written.
  for (const auto& [k, v] : cles) ok = ok && h.ecrire(numero, k, v, e);
  return ok && plat::remplacerFichier(hib, h.serialiser(), e);
}

}  // namespace

IssueFichier PasseFormaterFichier(std::string* nomFait) {
  if (!ImageCpsPresente()) {
    AfficherStatut("Il faut avoir lu la carte PS");
    ErreurTeletransmission("Carte CPS non lue", kTitreFormatageFichiers);
    return IssueFichier::Echec;
  }
  AfficherStatut(kStatutFormatageFichier);
  const std::string lots = RepertoireTravail("Lots");
  const std::string fichiers = RepertoireTravail("Fichiers");
  auto echouer = [&](std::string_view statut) {
    AfficherStatut(statut);
    return IssueFichier::Echec;
  };
  VerrouDossier verrouLots, verrouFichiers;
  if (!OuvrirDossiers(lots, fichiers, &verrouLots, &verrouFichiers))
    return echouer(kStatutFichierImpossible);

  const std::string date = DateHeureFichier();
  SelectionFichier sel;
  const int cas = Lire(kCasFSE);
  // A nonzero kCasFSE skips selection, which leaves no lots and so ends with Rien.
  const bool ok = cas != 0 || SelectionnerLots(lots, date, &sel);
  Tracer(plat::formater("DLG Formater fichier (cas %u) = %X  (taille = %u)",
                        static_cast<unsigned>(cas), ok ? 0u : 1u,
                        static_cast<unsigned>(sel.octets.size())));
  if (!ok) return echouer(kStatutFichierImpossible);
  if (sel.lots.empty()) {
    AfficherStatut(kStatutFinFichiers);
    return IssueFichier::Rien;
  }

  const Destination dest = ChoisirDestination(sel);
  std::string numero, nom;
  if (std::string_view statut = EngagerNumero(lots, fichiers, sel, dest, &numero, &nom);
      !statut.empty())
    return echouer(statut);

  TamponSsv entree;
  if (!ConstruireEntree(sel, dest, date, nom, &entree)) {
    ErreurTeletransmission("Erreur allocation Fichier", "Fonction Sesam");
    return echouer(kStatutFichierImpossible);
  }
  std::string sortie;
  const uint16_t rc = FormaterFichier(entree.octets, &sortie);
  Tracer(plat::formater("Formater fichier = %X  (taille = %u)", static_cast<unsigned>(rc),
                        static_cast<unsigned>(sortie.size())));
  // On a library error the marker stays. The next pass's recovery then finds neither ".b2" nor
  // temporary bytes and rolls back, and no lot has Dans yet.
  if (rc != 0) {
    AfficherStatut(kStatutErreurFichier);
    SignalerErreurSesam(IdBibliotheque::Ssv, rc);
    TraiterErreurFichier(lots, sel, rc);
    return echouer(kStatutErreurFichier);
  }
  AfficherStatut(kStatutFichierFormate);

  auto ecritureImpossible = [&](std::string_view detail) {
    AfficherStatut(kStatutEcritureFichierImpossible);
    EcrireJournal(kMessageEcritureFichierImpossible, nom, detail);
    return IssueFichier::Echec;
  };
  // The finished bytes under their temporary name, then the descriptor; the
  // marker makes an interruption anywhere here finished by the next pass.
  std::string octets, type, echec, e;
  // The finished bytes come from the library's header and trailer around the lots, then
  // compression and encryption.
  if (!OctetsDuFichier(sortie, sel, dest, fichiers, nom, &octets, &type, &echec))
    return ecritureImpossible(echec);
  if (!plat::remplacerFichier(Temporaires(fichiers, nom)[0], octets, &e)) {
    ErreurTeletransmission(kMessageEcritureFichierImpossible, "Erreur système"_w);
    return ecritureImpossible(e);
  }
  std::string liste;
  for (const std::string& l : sel.lots) liste += (liste.empty() ? "" : "+") + l;
  // The descriptor must exist before Terminer. Its SHA256Fic is what lets a recovery finish the
  // file instead of rolling it back.
  if (!EcrireDescripteurFichier(fichiers, sel, dest, date, numero, nom, liste, type, octets, &e) ||
      !Terminer(lots, fichiers, nom, sel.lots, &e)) {
    ErreurTeletransmission(kMessageEcritureFichierImpossible, "Erreur système"_w);
    return ecritureImpossible(e);
  }
  EcrireJournalEtendu("formatage fichier", nom, liste);
  Tracer(plat::chaine("\n\nCréation du Fichier: "_w) + CheminDansDossier(fichiers, nom + ".b2"));
  // The marker is removed only after the ".b2" exists.
  Supprimer(CheminDansDossier(fichiers, kNomMarqueFichier));
  if (nomFait) *nomFait = nom;
  return IssueFichier::Formate;
}

Unite TravailFormaterFichier(plat::HWND, int) {
  // Each formatted file asks for another pass. Rien or Echec ends the work.
  return PasseFormaterFichier() == IssueFichier::Formate ? Unite::Reste : Unite::Fini;
}

}  // namespace qv
