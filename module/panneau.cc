// panneau.cc - the front panel's duties that need no display.
//
// Map of this file:
//   - Helpers: entries, copies, lists, the flag word around a sent command
//   - Pick lists and choices
//   - Saving the acts in progress
//   - Clicks on the panel's zones
//   - Recall of the practitioner and patient
//   - Dropped files
//   - Automatic capture: the CPS presence watch, the patient folders
//   - Selector commands
#include "module/panneau.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "cards/images.h"
#include "cards/patient.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dispatch/retour.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "invoicing/cloture.h"
#include "invoicing/facture.h"
#include "invoicing/ligne_historique.h"
#include "invoicing/noms_dossier.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/bibliotheques.h"
#include "sesam/mica.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

constexpr std::string_view kBenefAccent = "Bénéficiaire"_w;
constexpr std::string_view kBenef = "Beneficiaire";
constexpr std::string_view kCleDossier = "Dossier";
// The bit command 11 sets for its sub-command (letter C).
constexpr uint32_t kModeSousCommande = 0x00100000;

// An entry comes from a list the user saw, or from a caller's parameter
// string: it may only name a file of the folder it was listed in.
bool EntreeSure(std::string_view e) {
  if (e.empty() || e.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return false;
  return e.find("..") == std::string_view::npos;
}

// The first non-empty value of |section|/|cle| among the spellings given.
std::string Premiere(std::string_view fichier, std::initializer_list<std::string_view> sections,
                     std::string_view cle) {
  for (std::string_view s : sections) {
    std::string v = LireCleEchange(fichier, s, cle);
    if (!v.empty()) return v;
  }
  return {};
}

bool APraticien(std::string_view f) {
  return !Premiere(f, {"PS"}, "Nom").empty();
}
bool APatient(std::string_view f) {
  return !Premiere(f, {kBenefAccent, kBenef}, "Nom").empty();
}
bool AAMC(std::string_view f) {
  return !Premiere(f, {"AMC"}, "Organisme").empty() || !Premiere(f, {"AMC"}, "Mutuelle").empty();
}
bool AActes(std::string_view f) {
  return !Premiere(f, {"Prestation", "Prestation_1"}, "Code").empty();
}

// Copies |source| over the interface file |nom|, replacing it at once. False
// (traced) when the source cannot be read or the target written.
bool CopierSurInterface(std::string_view source, std::string_view nom) {
  std::string contenu, err;
  if (!plat::lireFichier(source, &contenu, &err) ||
      !plat::remplacerFichier(CheminInterface(nom), contenu, &err)) {
    Tracer("Copie de " + std::string(source) + " impossible : " + err);
    return false;
  }
  plat::viderCacheProfils();
  return true;
}

// Adds |element| to the "+"-joined list |section|/|cle| of |fichier|.
void AjouterALaListe(std::string_view fichier, std::string_view section, std::string_view cle,
                     std::string_view element) {
  std::string liste = LireCleEchange(fichier, section, cle);
  if (!liste.empty()) liste += '+';
  liste += element;
  std::string err;
  if (!EcrireValeurEchange(fichier, section, cle, liste, &err)) Tracer(err);
}

void Ecrire(std::string_view fichier, std::string_view section, std::string_view cle,
            std::string_view valeur) {
  std::string err;
  if (!EcrireValeurEchange(fichier, section, cle, valeur, &err)) Tracer(err);
}

// The name of |chemin| without its folder.
std::string NomSeul(std::string_view chemin) {
  const std::size_t p = chemin.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? chemin : chemin.substr(p + 1));
}

// Sets the flag word and parameter string for a command posted next: bit 0
// stays when a caller's interaction runs, so the chain still answers it.
void Preparer(uint32_t mode, std::string_view parametre) {
  auto& e = g_interaction;
  e.modeSsv = (e.modeSsv & kModeAppelant) | mode;
  e.parametre.assign(parametre);
}

void Poster(int commande, uint32_t mode, std::string_view parametre) {
  Preparer(mode, parametre);
  if (!PosterCommande(commande))
    Tracer("Commande " + std::to_string(commande) + plat::chaine(" non postée"_w));
}

// Sends |commande| now with |mode| and |parametre|, then puts back the flag
// word and parameter string that were in force.
void EnvoyerPuisRestaurer(int commande, uint32_t mode, std::string_view parametre) {
  auto& e = g_interaction;
  const uint32_t modeAvant = e.modeSsv;
  const std::string parametreAvant = e.parametre;
  Preparer(mode, parametre);
  EnvoyerCommande(commande);
  e.modeSsv = modeAvant;
  e.parametre = parametreAvant;
}

// The text of a NUL-terminated field of the print record.
template <std::size_t N>
std::string Champ(const char (&c)[N]) {
  return std::string(c, strnlen(c, N));
}

// A date YYYYMMDD as a user date "DD/MM/YY" with blanks for its separators:
// "20261213" -> "13 12 26". Anything shorter stays as it is.
std::string DateAvecBlancs(std::string_view date) {
  if (date.size() < 8) return std::string(date);
  return std::string(date.substr(6, 2)) + " " + std::string(date.substr(4, 2)) + " " +
         std::string(date.substr(2, 2));
}

}  // namespace

bool PanneauDisponible() {
  return !g_interaction.interactEnCours && !AppelBibliothequeEnCours();
}

std::string NomRegistrePatient() {
  if (!ImagesVitalePresentes() || g_vitale.clePatient.empty()) return {};
  return CleRegistrePatientEnMemoire();
}

// ---------------------------------------------------------------------------
// Pick lists and choices
// ---------------------------------------------------------------------------

std::vector<std::string> EntreesListe(ListeChoix liste, bool* coupee) {
  std::string dossier, prefixe, affiche;
  std::size_t max = 0;
  switch (liste) {
    case ListeChoix::Praticiens:
      dossier = RepertoireTravail("PS"), prefixe = "PS_", max = 128;
      break;
    case ListeChoix::Patients:
      dossier = RepertoireTravail("CV"), prefixe = "CV_", max = 1024;
      break;
    case ListeChoix::TypesFacture:
      dossier = RepertoireTravail("Types"), prefixe = "Actes_", max = 256;
      break;
    case ListeChoix::FacturesSauvees: {
      dossier = RepertoireTravail("CV"), prefixe = "Actes_", max = 256;
      const std::string registre = NomRegistrePatient();
      if (!registre.empty()) {
        prefixe += registre + "_";
        affiche = std::string(kPrefixeEnCours);
      }
      break;
    }
  }
  std::vector<std::string> entrees;
  for (const std::string& nom : plat::listerFichiers(dossier, prefixe + "*.par")) {
    if (nom.size() <= prefixe.size() + 4) continue;
    entrees.push_back(affiche + nom.substr(prefixe.size(), nom.size() - prefixe.size() - 4));
  }
  std::sort(entrees.begin(), entrees.end());
  if (coupee) *coupee = entrees.size() > max;
  if (entrees.size() > max) entrees.resize(max);
  return entrees;
}

bool ChoisirPraticien(std::string_view entree) {
  if (!EntreeSure(entree)) return false;
  const std::string source = CheminTravail("PS", "PS_" + std::string(entree) + ".par");
  if (!APraticien(source) || !CopierSurInterface(source, "PS.par")) return false;
  Poster(kCmdLirePS, kModePraticien, "M");
  return true;
}

bool ChoisirPatient(std::string_view entree) {
  if (!EntreeSure(entree)) return false;
  const std::string source = CheminTravail("CV", "CV_" + std::string(entree) + ".par");
  if (!APatient(source)) return false;
  if (Lire(kTypeFacture) == "T" && LireCleEchange(source, kBenef, "Codes_couverture").size() <= 1) {
    plat::ui().boiteMessage("La lecture de ce patient n'est pas autorisée dans ce mode"_w,
                            "Avertissement", plat::MB_OK | plat::MB_ICONWARNING);
    return false;
  }
  if (!CopierSurInterface(source, "CV.par")) return false;
  Poster(kCmdLireVitale, kModePatient, "M");
  return true;
}

bool ChoisirTypeFacture(std::string_view entree, bool avecFormatage) {
  if (!EntreeSure(entree)) return false;
  const std::string nomFichier = "Actes_" + std::string(entree) + ".par";
  const std::string source = CheminTravail("Types", nomFichier);
  if (!AActes(source) || !CopierSurInterface(source, "Actes.par")) return false;
  const std::string actes = CheminInterface("Actes.par");
  // The patient's reimbursement choices go with the type's acts.
  const std::string patient = CheminInterface("Patient.par");
  for (const std::string& cle : plat::clesProfil(patient, "Remboursement"))
    Ecrire(actes, "Remboursement", cle, plat::lireProfil(patient, "Remboursement", cle, "", 4096));
  AjouterALaListe(actes, "Reference", "Type", nomFichier);
  if (!avecFormatage) {
    Poster(kCmdActes, kModeActes, "/C");
  } else {
    const bool accidentTravail = LireCleEchange(actes, "Assurance", "Nature") == "10";
    Poster(kCmdActes, kModeActes | kModeFormater, accidentTravail ? "HVVVHVV" : "H");
  }
  return true;
}

bool ChoisirFactureSauvee(std::string_view entree) {
  std::string_view reste = entree;
  if (reste.substr(0, kPrefixeEnCours.size()) == kPrefixeEnCours)
    reste.remove_prefix(kPrefixeEnCours.size());
  if (!EntreeSure(reste)) return false;
  const std::string registre = NomRegistrePatient();
  const std::string nomFichier =
      "Actes_" + (registre.empty() ? std::string() : registre + "_") + std::string(reste) + ".par";
  const std::string source = CheminTravail("CV", nomFichier);
  if (!AActes(source) || !CopierSurInterface(source, "Actes.par")) return false;
  const std::string actes = CheminInterface("Actes.par");
  RappelerPraticienEtPatient(actes, registre.empty());
  Ecrire(actes, "Reference", "En_cours", nomFichier);
  const bool facture = reste.substr(0, 7) == "Facture";
  Poster(kCmdActes, kModeActes, facture ? g_interaction.parametre : "HHHHVHH");
  g_interaction.modeInitial = (g_interaction.modeInitial & kModeAppelant) | kModeActes;
  return true;
}

bool SupprimerEntree(ListeChoix liste, std::string_view entree) {
  if (!PanneauDisponible()) return false;
  std::string_view reste = entree;
  std::string question, chemin;
  switch (liste) {
    case ListeChoix::TypesFacture:
      question = "Voulez-vous supprimer la facture <<";
      chemin = CheminTravail("Types", "Actes_" + std::string(reste) + ".par");
      break;
    case ListeChoix::Praticiens:
      question = "Voulez-vous supprimer le PS <<";
      chemin = CheminTravail("PS", "PS_" + std::string(reste) + ".par");
      break;
    case ListeChoix::Patients:
      question = "Voulez-vous supprimer le Patient <<";
      chemin = CheminTravail("CV", "CV_" + std::string(reste) + ".par");
      break;
    case ListeChoix::FacturesSauvees: {
      question = "Voulez-vous supprimer la facture <<";
      if (reste.substr(0, kPrefixeEnCours.size()) == kPrefixeEnCours)
        reste.remove_prefix(kPrefixeEnCours.size());
      const std::string registre = NomRegistrePatient();
      chemin = CheminTravail("CV", "Actes_" + (registre.empty() ? std::string() : registre + "_") +
                                       std::string(reste) + ".par");
      break;
    }
  }
  if (!EntreeSure(reste) || !plat::existeFichier(chemin)) return false;
  question += std::string(entree) + ">> ?";
  if (plat::ui().boiteMessage(question, "Suppression de fichier",
                              plat::MB_YESNO | plat::MB_ICONWARNING) != plat::IDYES)
    return false;
  std::string err;
  const bool supprime = plat::supprimerFichier(chemin, &err);
  if (!supprime) Tracer("Suppression de " + chemin + " : " + err);
  plat::viderCacheProfils();
  return supprime;
}

// ---------------------------------------------------------------------------
// Saving the acts in progress
// ---------------------------------------------------------------------------

namespace {

constexpr std::string_view kTitreEnregistrement = "Enregistrement des actes";

// A save that could not be written: said as an error, the old save kept.
EffetEnregistrement EchecEnregistrement(std::string_view detail) {
  MessagePanneau(3, "Facture partielle non enregistrée"_w);
  (void)SSV_Err_MessageBox(
      'P', kSansNumero,
      plat::chaine("Facture partielle non enregistrée : "_w) + std::string(detail),
      kTitreEnregistrement, plat::MB_OK | plat::MB_ICONERROR);
  return EffetEnregistrement::Echec;
}

// The saved invoice the acts were taken up from, when `Reference`/`En_cours`
// names one of the saved invoices of the `CV` folder: the act file comes from
// the caller, and it never gets another file removed.
std::string SauvegardeReprise(const plat::DocumentProfil& description) {
  const std::string* nom = description.valeur("Reference", "En_cours");
  if (nom == nullptr || nom->empty()) return {};
  std::string chemin, err;
  if (!plat::correspondMotif(*nom, "Actes_*.par") ||
      !plat::cheminConfine(RepertoireTravail("CV"), *nom, &chemin, &err)) {
    Tracer(plat::chaine("\nFacture enregistrée non reconnue : "_w) + *nom + " " + err);
    return {};
  }
  return chemin;
}

}  // namespace

EffetEnregistrement EnregistrerActesEnCours() {
  if (!PanneauDisponible() || !FacturePresente() || FactureFermee() ||
      !GroupeExiste(g_facture.tampon.octets, kGroupeDetailActe, 1))
    return EffetEnregistrement::Rien;
  const std::string cheminFacture = CheminInterface(kNomFacturePar);
  std::string existant;
  if (!plat::lireFichier(cheminFacture, &existant)) existant.clear();
  TamponSsv fermee;  // thrown away: the invoice stays open
  plat::DocumentProfil description;
  ResultatCloture r;
  if (!PreparerCloture(g_facture.tampon, plat::DocumentProfil::analyser(existant), &fermee,
                       &description, &r)) {
    if (!r.refus.signale)
      (void)SSV_Err_MessageBox('P', kSansNumero, r.refus.message, r.refus.titre,
                               plat::MB_OK | plat::MB_ICONERROR);
    return EffetEnregistrement::Refuse;
  }
  // Not an invoice yet: taken up again as acts, it is numbered when closed.
  description.supprimerCle("Facture", "Numero");
  description.supprimerCle("Facture", "Date");
  const std::string octets = description.serialiser();
  std::string err;
  if (!plat::remplacerFichier(cheminFacture, octets, &err)) return EchecEnregistrement(err);
  plat::viderCacheProfils();
  if (!MiroirerSiFluxXml(cheminFacture, &err))
    Tracer(plat::chaine("\nFacture.xml non écrit : "_w) + err);

  const std::string dossier = RepertoireTravail("CV");
  if (!plat::existeDossier(dossier) && !plat::creerDossier(dossier, true, &err))
    return EchecEnregistrement(err);
  // The day's blanks, as the register name's, become "_" in a file name.
  const std::string nouveau = CheminTravail(
      "CV", "Actes_" +
                AssainirNomRegistre(NomRegistrePatient() + "_" + DateAvecBlancs(DateDuJour())) +
                ".par");
  const std::string reprise = SauvegardeReprise(description);
  // The new save is whole and flushed before the old one goes: a crash at
  // any step leaves one of them on disk.
  if (!plat::remplacerFichier(nouveau, octets, &err)) return EchecEnregistrement(err);
  if (!reprise.empty() && plat::resoudreChemin(reprise) != plat::resoudreChemin(nouveau)) {
    bool absent = false;
    if (!plat::supprimerFichier(reprise, &err, &absent) && !absent)
      Tracer("\nSuppression de " + reprise + " : " + err);
  }
  plat::viderCacheProfils();
  MessagePanneau(2, kStatutFacturePartielle);
  return EffetEnregistrement::Enregistre;
}

// ---------------------------------------------------------------------------
// Clicks on the panel's zones
// ---------------------------------------------------------------------------

namespace {

constexpr int kPanneauInfoPatient = 0x4950;        // "IP"
constexpr int kPanneauHistoriquePatient = 0x4850;  // "HP"
constexpr std::string_view kTitreHistoriquePatient = "Historique des factures du patient";

// A patient is in memory: its card image, as the Vitale light shows it read.
bool PatientEnMemoire() {
  return ImagesVitalePresentes() && !g_vitale.clePatient.empty();
}

}  // namespace

bool LirePatientSelectionne(std::string_view entree) {
  if (!PanneauDisponible() || !EntreeSure(entree)) return false;
  const std::string source = CheminTravail("CV", "CV_" + std::string(entree) + ".par");
  if (!APatient(source) || !CopierSurInterface(source, "CV.par")) return false;
  Preparer(kModePatient, "M");
  EnvoyerCommande(kCmdDefinirPatient);
  g_interaction.modeSsv &= ~kModePatient;
  // A patient taken from the register is no card read where the mode wants one.
  const std::string mode = Lire(kTypeFacture);
  const bool sansCarte =
      mode == "I" || mode == "G" || mode == "M" ||
      (mode == "T" && LireCleEchange(source, kBenef, "Codes_couverture").size() > 1);
  if (!sansCarte) FixerFeu(kFeuCV, 2u | (2u << 16));
  return true;
}

bool ReprendreAMCPatient() {
  if (!PanneauDisponible()) return false;
  const std::string cle = CleRegistrePatientEnMemoire();
  if (cle.empty()) return false;
  const std::string source = CheminTravail("CV", "AMC_" + cle + ".par");
  if (!AAMC(source) || !CopierSurInterface(source, "AMC.par")) return false;
  Poster(kCmdCvAmc, kModeAMC, "");
  return true;
}

InfoPatient MontrerInfoPatient() {
  if (!PatientEnMemoire()) {
    MessagePanneau(2, "Il faut lire la carte Vitale");
    (void)SSV_Err_MessageBox('P', kSansNumero, "Carte Vitale non lue", "Edition données patient"_w,
                             plat::MB_OK | plat::MB_ICONERROR);
    return InfoPatient::SansPatient;
  }
  std::string contenu;
  const std::string cle = CleRegistrePatientEnMemoire();
  if (!Lire(kEnregistrePatients) || cle.empty() ||
      !plat::lireFichier(CheminTravail("CV", "CV_" + cle + ".par"), &contenu)) {
    plat::ui().boiteMessage("Il n'existe pas d'information pour le patient", "Fonction inexistante",
                            plat::MB_OK | plat::MB_ICONINFORMATION);
    return InfoPatient::SansRegistre;
  }
  plat::ui().panneau(kPanneauInfoPatient, cle, contenu);
  return InfoPatient::Montree;
}

bool MontrerHistoriquePatient() {
  if (!PatientEnMemoire()) return false;
  const std::string dossier = RepertoireTravail("FSE");
  const plat::LecteurDossier lecteur(dossier);
  std::string texte;
  for (const std::string& nom : plat::listerFichiers(dossier, "File*.hif")) {
    std::string octets;
    const std::string numero = NumeroDuNom(nom, SorteHistorique::Facture);
    if (numero.empty() || !lecteur.lire(nom, &octets)) continue;
    const plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
    const std::string* cle = d.valeur("Facture", "Cle_patient");
    if (cle == nullptr || *cle != g_vitale.clePatient) continue;
    texte += LigneHistorique(d, numero, SorteHistorique::Facture) + "\n";
  }
  plat::ui().panneau(kPanneauHistoriquePatient, kTitreHistoriquePatient, texte);
  return true;
}

EffetPortail OuvrirPortail() {
  const std::string adresse = Lire(kPortail);
  if (adresse.empty()) return EffetPortail::Aucun;
  const std::string debut = plat::minuscules1252(adresse.substr(0, 8));
  const bool web = debut.starts_with("http://") || debut.starts_with("https://");
  const bool propre = std::none_of(adresse.begin(), adresse.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7F';
  });
  if (!web || !propre) {
    Tracer(plat::chaine("\nPortail refusé (adresse web attendue) : "_w) + adresse);
    return EffetPortail::Refuse;
  }
  plat::Lancement l;
  l.arguments = {std::string(kOuvreurPagesWeb), adresse};
  std::string err;
  if (plat::lanceur().lancer(l, nullptr, &err) != plat::Issue::Demarre) {
    Tracer("\nPortail : " + err);
    return EffetPortail::Echec;
  }
  return EffetPortail::Ouvert;
}

// ---------------------------------------------------------------------------
// Recall of the practitioner and patient
// ---------------------------------------------------------------------------

namespace {

// `Clé_praticien` or `Clé_patient` of an act file: the four places in order,
// a later one that is present winning.
std::string CleNommee(std::string_view fichier, std::string_view quoi) {
  std::string cle;
  for (std::string_view section : {"Prestation", "Facture"}) {
    if (auto v = ChercherCleEchange(fichier, section, plat::chaine("Clé_"_w) + std::string(quoi)))
      cle = *v;
  }
  return cle;
}

// The stored practitioner of key |cle|: "PS_" + key ("/" as "_") + ".par",
// or for a 9-character key the single "PS_*_<key>.par".
std::string RegistrePraticien(const std::string& cle) {
  std::string nom = cle;
  std::replace(nom.begin(), nom.end(), '/', '_');
  if (!EntreeSure(nom)) return {};
  const std::string chemin = CheminTravail("PS", "PS_" + nom + ".par");
  if (plat::existeFichier(chemin) || cle.size() != 9) return chemin;
  std::vector<std::string> trouves =
      plat::listerFichiers(RepertoireTravail("PS"), "PS_*_" + nom + ".par");
  return trouves.size() == 1 ? CheminTravail("PS", trouves[0]) : std::string();
}

}  // namespace

bool RappelerPraticienEtPatient(std::string_view fichierActes, bool patient) {
  bool rappel = false;
  const std::string clePS = CleNommee(fichierActes, "praticien");
  if (!clePS.empty()) {
    const auto& ps = g_impression.enreg.ps;
    const std::string enMemoire = clePS.size() > 9 ? Champ(ps.id_nat) : Champ(ps.num);
    const std::string source = enMemoire == clePS ? std::string() : RegistrePraticien(clePS);
    if (!source.empty() && APraticien(source) && CopierSurInterface(source, "PS.par")) {
      EnvoyerPuisRestaurer(kCmdLirePS, kModePraticien, "M");
      rappel = true;
    }
  }
  if (!patient) return rappel;
  const std::string clePatient = CleNommee(fichierActes, "patient");
  if (clePatient.empty()) return rappel;
  const std::string nom = NomRegistreDeCle(clePatient);
  if (nom == NomRegistrePatient()) return rappel;
  const std::string source = CheminTravail("CV", "CV_" + nom + ".par");
  if (APatient(source) && CopierSurInterface(source, "CV.par")) {
    EnvoyerPuisRestaurer(kCmdLireVitale, kModePatient, "M");
    rappel = true;
  }
  return rappel;
}

// ---------------------------------------------------------------------------
// Dropped files
// ---------------------------------------------------------------------------

namespace {

EffetDepot DeposerXml(const std::string& chemin, const std::string& racine) {
  struct Genre {
    std::string_view racine;
    EffetDepot effet;
    int commande;
    uint32_t mode;
    std::string_view parametre;
  };
  static constexpr Genre kGenres[] = {
      {"Actes.par", EffetDepot::Actes, kCmdActes, kModeActesDepose, ""},
      {"PS.par", EffetDepot::Praticien, kCmdLirePS, kModePraticien, "M"},
      {"CV.par", EffetDepot::Patient, kCmdLireVitale, kModePatient, ""},
      {"AMC.par", EffetDepot::AMC, kCmdCvAmc, kModeAMC, ""},
  };
  for (const Genre& g : kGenres) {
    if (racine != g.racine) continue;  // exact, letter case included
    std::string err;
    if (!ImporterXmlVers(chemin, CheminInterface(g.racine), &err)) {
      Tracer("Fichier XML " + chemin + " : " + err);
      return EffetDepot::Echec;
    }
    plat::viderCacheProfils();
    Poster(g.commande, g.mode, g.parametre);
    return g.effet;
  }
  return EffetDepot::Ignore;
}

}  // namespace

EffetDepot DeposerFichiers(const std::vector<std::string>& chemins) {
  if (chemins.empty() || !PanneauDisponible()) return EffetDepot::Ignore;
  const std::string& chemin = chemins.front();
  std::string contenu, racine, err;
  if (plat::lireFichier(chemin, &contenu, &err) && RacineXml(contenu, &racine, &err))
    return DeposerXml(chemin, racine);
  if (APraticien(chemin)) {
    if (!CopierSurInterface(chemin, "PS.par")) return EffetDepot::Echec;
    Poster(kCmdLirePS, kModePraticien, "M");
    return EffetDepot::Praticien;
  }
  if (APatient(chemin)) {
    if (!CopierSurInterface(chemin, "CV.par")) return EffetDepot::Echec;
    Poster(kCmdLireVitale, kModePatient, "");
    return EffetDepot::Patient;
  }
  if (AAMC(chemin)) {
    if (!CopierSurInterface(chemin, "AMC.par")) return EffetDepot::Echec;
    Poster(kCmdCvAmc, kModeAMC, "");
    return EffetDepot::AMC;
  }
  if (AActes(chemin)) {
    if (!CopierSurInterface(chemin, "Actes.par")) return EffetDepot::Echec;
    const std::string actes = CheminInterface("Actes.par");
    RappelerPraticienEtPatient(actes, true);
    Ecrire(actes, "Reference", "Externe", NomSeul(chemin));
    Poster(kCmdActes, kModeActesDepose, "");
    return EffetDepot::Actes;
  }
  plat::ui().boiteMessage(chemin, "Type de fichier incorrect",
                          plat::MB_OK | plat::MB_ICONWARNING | plat::MB_SYSTEMMODAL);
  return EffetDepot::Refuse;
}

// ---------------------------------------------------------------------------
// Automatic capture: the CPS presence watch
// ---------------------------------------------------------------------------

namespace {

struct SurveillanceCps {
  bool enCours = false;     // a tick is inside the watch (a dialog's loop may tick again)
  std::optional<int> vu;    // the state of the previous tick
  bool dejaLuAuto = false;  // the watch has read a card once
};

SurveillanceCps& Surveillance() {
  static SurveillanceCps s;
  return s;
}

// The CPS state: 1 present, 0 absent, -1 blocked, minus the agent's code when
// it could not tell; nothing without a card agent.
std::optional<int> EtatCps() {
  PresenceCarte p;
  const uint16_t code = MicaControlePresenceCarteCPS(&p, false);
  if (code == kCodeBibliothequeAbsente) return std::nullopt;
  if (code != 0) return -static_cast<int>(code);
  if (p.etat == kEtatCartePresente) return 1;
  if (p.etat == kEtatCarteAbsente) return 0;
  return -1;
}

}  // namespace

void ReinitialiserSurveillanceCps() {
  Surveillance() = SurveillanceCps();
}

void SurveillerCps() {
  SurveillanceCps& s = Surveillance();
  if (s.enCours || !g_routage.initialisees || !PanneauDisponible()) return;
  s.enCours = true;
  const std::optional<int> etat = EtatCps();
  if (etat) {
    if (s.vu != etat) Tracer("\nEtat CPS : " + std::to_string(*etat));
    s.vu = etat;
    if (*etat < 0) {
      FixerFeu(kFeuPS, 2u | (2u << 16));
    } else if (*etat == 0 && ImageCpsPresente()) {
      EnvoyerCommande(kCmdEffacerEcran);
    } else if (*etat > 0 && !ImageCpsPresente()) {
      plat::ui().montrer(plat::SW_RESTORE, true);
      const bool premiere = !s.dejaLuAuto;
      s.dejaLuAuto = true;
      EnvoyerPuisRestaurer(kCmdLirePS2, kModePraticien, premiere ? "" : "H");
    }
  }
  s.enCours = false;
}

// ---------------------------------------------------------------------------
// Automatic capture of patient folders
// ---------------------------------------------------------------------------

namespace {

void Supprimer(const std::string& chemin) {
  std::string err;
  if (!plat::supprimerFichier(chemin, &err)) Tracer("Suppression de " + chemin + " : " + err);
  plat::viderCacheProfils();
}

// The folder's insured number matches the patient in memory: the same, or
// the same 13 characters without the key.
bool MemePatient(std::string_view numero) {
  const std::string enMemoire =
      g_impression.enreg.benef.etat == 1 ? Champ(g_impression.enreg.benef.num) : std::string();
  if (numero.empty()) return true;
  if (enMemoire.empty()) return false;
  return numero == enMemoire || (numero.size() == 13 && enMemoire.substr(0, 13) == numero);
}

}  // namespace

void CaptureDossier() {
  if (!PanneauDisponible()) return;
  const std::string dossier = RepertoireInterface();
  for (const std::string& nom : plat::listerFichiers(dossier, "Dossier*.par")) {
    const std::string chemin = dossier + "/" + nom;
    if (APatient(chemin)) {
      if (!CopierSurInterface(chemin, "CV.par")) return;
      EnvoyerPuisRestaurer(kCmdLireVitale, kModePatient, "M");
      if (!AActes(chemin)) {
        Supprimer(chemin);
        return;
      }
      // The acts wait for the next tick, with the patient now in memory.
      std::string err;
      if (!plat::supprimerSectionProfil(chemin, kBenefAccent, &err) ||
          !plat::supprimerSectionProfil(chemin, kBenef, &err)) {
        Tracer("Dossier " + chemin + " : " + err);
        Supprimer(chemin);  // never the same patient twice
      }
      return;
    }
    if (!AActes(chemin)) continue;  // neither a patient nor acts: not a folder of ours
    const std::string numero = Premiere(chemin, {"Assuré"_w, "Assure"}, "Numéro"_w);
    if (!MemePatient(numero)) {
      Supprimer(chemin);
      plat::ui().boiteMessage("Numéro de patient en cours incohérent avec celui du dossier"_w,
                              "Dossier incorrect", plat::MB_OK | plat::MB_ICONERROR);
      return;
    }
    if (!CopierSurInterface(chemin, "Actes.par")) return;
    const std::string actes = CheminInterface("Actes.par");
    RappelerPraticienEtPatient(actes, true);
    AjouterALaListe(actes, "Reference", kCleDossier, nom);
    Supprimer(chemin);  // before the acts run: a folder is never billed twice
    EnvoyerPuisRestaurer(kCmdActes, kModeActesDossier, "");
    return;
  }
}

// ---------------------------------------------------------------------------
// Selector commands
// ---------------------------------------------------------------------------

namespace {

// The entry the caller named in the parameter string, else the user's pick
// in |liste| titled |titre|; empty when nothing was chosen.
std::string Selectionner(ListeChoix liste, std::string_view titre) {
  std::string entree = g_interaction.parametre;
  if (!entree.empty()) return entree;
  std::vector<std::string> entrees = EntreesListe(liste);
  if (entrees.empty()) return {};
  const int i = plat::ui().choisir(titre, entrees, 0);
  return i >= 0 && static_cast<std::size_t>(i) < entrees.size() ? entrees[i] : std::string();
}

// A selector that chose nothing ends the caller's interaction with its letter.
void RienChoisi() {
  if ((g_interaction.modeSsv & kModeAppelant) != 0) SSV_Retour('%', "");
}

bool ModePermetPraticienStocke() {
  const std::string t = Lire(kTypeFacture);
  return t == "I" || t == "G" || t == "D" || t == "T";
}

void CommandePraticienStocke(plat::HWND, int) {
  if (!ModePermetPraticienStocke()) {
    // Refused, and said to the caller as an error: no practitioner was read.
    SSV_Err_MessageBox(
        'P', kSansNumero,
        "La lecture d'un PS en base n'est licite qu'en mode dégradé ou désynchronisé"_w,
        "Avertissement", plat::MB_OK | plat::MB_ICONWARNING);
    return;
  }
  const std::string entree = Selectionner(ListeChoix::Praticiens, "Praticiens");
  if (!entree.empty() && ChoisirPraticien(entree)) return;
  if ((g_interaction.modeInitial & kModeSousCommande) != 0) {
    SSV_Err_MessageBox('P', kSansNumero, "Erreur de saisie", "Praticien non sélectionné"_w,
                       plat::MB_OK | plat::MB_ICONERROR);
    return;
  }
  RienChoisi();
}

void CommandeTypeFacture(plat::HWND, int commande) {
  // Letter C then F: the second letter H chose this command, it names no entry.
  if (commande == kCmdTypeFactureH && g_interaction.parametre.substr(0, 1) == "H")
    g_interaction.parametre.erase(0, 1);
  const std::string entree = Selectionner(ListeChoix::TypesFacture, "Factures types");
  if (entree.empty() || !ChoisirTypeFacture(entree, commande == kCmdTypeFactureH)) RienChoisi();
}

void CommandeFactureSauvee(plat::HWND, int commande) {
  const char seconde = commande == kCmdFactureSauvee ? 'P' : 'S';
  if (!g_interaction.parametre.empty() && g_interaction.parametre[0] == seconde)
    g_interaction.parametre.erase(0, 1);
  const std::string entree = Selectionner(ListeChoix::FacturesSauvees, "Factures enregistrées"_w);
  if (entree.empty() || !ChoisirFactureSauvee(entree)) RienChoisi();
}

void CommandeEnregistrerActes(plat::HWND, int) {
  (void)EnregistrerActesEnCours();
}

void CommandeSuppression(plat::HWND, int commande) {
  ListeChoix liste = ListeChoix::TypesFacture;
  std::string_view titre = "Factures types";
  if (commande == kCmdSupprimerPraticien) liste = ListeChoix::Praticiens, titre = "Praticiens";
  if (commande == kCmdSupprimerPatient) liste = ListeChoix::Patients, titre = "Patients";
  if (commande == kCmdSupprimerFactureSauvee)
    liste = ListeChoix::FacturesSauvees, titre = "Factures enregistrées"_w;
  if (!PanneauDisponible()) return;
  const std::string entree = Selectionner(liste, titre);
  if (!entree.empty()) SupprimerEntree(liste, entree);
}

}  // namespace

std::vector<LigneCommande> CommandesPanneau() {
  return {
      {kCmdTypeFacture, CommandeTypeFacture},
      {kCmdTypeFactureH, CommandeTypeFacture},
      {kCmdPraticienStocke, CommandePraticienStocke},
      {kCmdFactureSauvee, CommandeFactureSauvee},
      {kCmdFactureSauveeS, CommandeFactureSauvee},
      {kCmdSupprimerType, CommandeSuppression},
      {kCmdSupprimerPraticien, CommandeSuppression},
      {kCmdSupprimerPatient, CommandeSuppression},
      {kCmdSupprimerFactureSauvee, CommandeSuppression},
      {kCmdEnregistrerActes, CommandeEnregistrerActes},
  };
}

}  // namespace qv
