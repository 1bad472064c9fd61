#include "invoicing/stockage.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "cards/images.h"
#include "cards/insc.h"
#include "core/config.h"
#include "core/impression.h"
#include "core/logs/journal.h"
#include "core/logs/trace.h"
#include "core/reglages.h"
#include "exchange/erreurs.h"
#include "exchange/evenements.h"
#include "invoicing/cache.h"
#include "invoicing/compteur.h"
#include "invoicing/empreintes.h"
#include "invoicing/impression_facture.h"
#include "invoicing/index_dossiers.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/verrou.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/groupes.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// One copied key of the exchange data: when to copy it.
enum class Quand { Toujours, NonVide, Existe };
struct CleCopiee {
  std::string_view cle;
  Quand quand;
};
struct SectionCopiee {
  std::string_view section;
  bool videe;  // deleted whole before it is written again
  std::vector<CleCopiee> cles;
};

// The exchange data an invoice keeps a copy of, from "Facture.par".
const std::vector<SectionCopiee>& SectionsCopiees() {
  using Q = Quand;
  static const std::vector<SectionCopiee> s = {
      {"Facture", true, {{"Cle_patient", Q::Toujours}, {"Cle_patient_INSC", Q::Toujours}}},
      {"Reference", false, {{"Type", Q::NonVide}}},
      {"Beneficiaire",
       false,
       {{"Numero_individuel", Q::NonVide},
        {"Cle_individuel", Q::NonVide},
        {"Date_de_naissance", Q::NonVide},
        {"Rang_gemellaire", Q::NonVide}}},
      {"Assure", false, {{"Numero", Q::NonVide}, {"Cle", Q::NonVide}}},
      {"Prescription", true, {{"Date", Q::NonVide}, {"Numero", Q::NonVide}, {"Cle", Q::NonVide}}},
      {"Assurance",
       true,
       {{"Nature", Q::Toujours},
        {"Date", Q::NonVide},
        {"Numero", Q::Existe},
        {"Cle", Q::Existe},
        {"Organisme", Q::Existe}}},
      {"Remboursement",
       true,
       {{"Tiers_payant_partie_obligatoire", Q::Toujours},
        {"Tiers_payant_partie_complementaire", Q::Toujours},
        {"AMC", Q::Existe},
        {"CaracDRE", Q::Existe}}},
      {"AMC", true, {{"Numero", Q::Existe}}},
      {"MT",
       true,
       {{"Code_PdS", Q::NonVide},
        {"Top_MT", Q::NonVide},
        {"Option_coordination", Q::NonVide},
        {"Nom", Q::NonVide},
        {"Prenom", Q::NonVide}}},
      {"Prestation",
       true,
       {{"Date", Q::Toujours},
        {"Quantite", Q::Toujours},
        {"Code", Q::Toujours},
        {"Coefficient", Q::Toujours},
        {"Code_CCAM", Q::Toujours},
        {"Code_compl_CCAM", Q::Toujours},
        {"Modificateurs_CCAM", Q::Toujours},
        {"Code_suppl_CCAM", Q::Toujours},
        {"Code_affine", Q::Toujours},
        {"Montant_honoraires", Q::Toujours},
        {"Qualificatif_depense", Q::Toujours},
        {"Domicile", Q::Toujours},
        {"D_JF", Q::Toujours},
        {"Nuit", Q::Toujours},
        {"Urgence", Q::Toujours},
        {"Numero_dent", Q::NonVide},
        {"Exoneration", Q::NonVide},
        {"ALD", Q::NonVide}}},
      {"Tarification",
       true,
       {{"Taux", Q::Toujours},
        {"Total_honoraires", Q::Toujours},
        {"Total_AMO", Q::Toujours},
        {"Total_assure", Q::Toujours},
        {"Exoneration", Q::NonVide},
        {"Total_AMC", Q::NonVide}}},
  };
  return s;
}

std::string Champ(std::string_view t, uint16_t groupe, int champ, std::size_t max = 0) {
  std::string_view v;
  if (LireDonneesChamp(t, groupe, 1, champ, &v) != 1) return {};
  if (max != 0 && v.size() > max) v = v.substr(0, max);
  return std::string(v);
}

// The output groups (FSE, DRE) of the invoice mode "T", "D" or another.
std::pair<uint16_t, uint16_t> GroupesSortie(char mode) {
  if (mode == 'T') return {kGroupeSortieFSETla, kGroupeSortieDRETla};
  if (mode == 'D') return {kGroupeSortieFSEDesynchro, kGroupeSortieDREDesynchro};
  return {kGroupeSortieFSE, kGroupeSortieDRE};
}

// The descriptor's Type for a mode letter; empty for an ordinary secured one.
std::string_view TypeDuMode(char mode) {
  switch (mode) {
    case 'I':
      return "IRIS";
    case 'G':
      return "DEGRADE";
    case 'T':
      return "TLA";
    case 'D':
      return "DESYNCHRO";
    default:
      return {};
  }
}

bool ModeComplementaire() {
  std::string type = Lire(kTypeOCT);
  char c = type.empty() ? '\0' : static_cast<char>(type[0] & ~0x20);
  return Lire(kOCT) && (c == 'C' || c == 'E');
}

std::string Texte(const char* champ, std::size_t largeur) {
  return std::string(champ, strnlen(champ, largeur));
}

// Copies the exchange data from "Facture.par" into the descriptor.
void CopierEchanges(const plat::DocumentProfil& source, plat::DocumentProfil* d, bool distante) {
  for (const SectionCopiee& s : SectionsCopiees()) {
    if (s.videe) d->supprimerSection(s.section);
    for (const CleCopiee& c : s.cles) {
      if (distante && s.section == "Facture" && c.cle == "Cle_patient") continue;
      const std::string* v = source.valeur(s.section, c.cle);
      if (c.quand == Quand::Existe && v == nullptr) continue;
      if (c.quand == Quand::NonVide && (v == nullptr || v->empty())) continue;
      (void)d->ecrire(s.section, c.cle, v ? *v : std::string(),
                      nullptr);  // read back from a profile
    }
  }
}

// Rewrites section "Signalements" from the reports raised while the invoice was built.
void CopierSignalements(plat::DocumentProfil* d) {
  plat::DocumentProfil erreurs;
  std::string octets;
  if (plat::lireFichier(CheminErreurs(), &octets)) erreurs = plat::DocumentProfil::analyser(octets);
  d->supprimerSection("Signalements");
  const std::string* nombre = erreurs.valeur("Signalements", "Nombre");
  int n = nombre && plat::queDesChiffres(*nombre) && nombre->size() < 6 ? std::stoi(*nombre) : 0;
  (void)d->ecrire("Signalements", "Nombre", std::to_string(n), nullptr);
  for (int i = 1; i <= n; ++i) {
    for (const char* genre : {"Titre_%d", "Message_%d"}) {
      std::string cle = plat::formater(genre, i);
      const std::string* v = erreurs.valeur("Signalements", cle);
      (void)d->ecrire("Signalements", cle, v ? *v : std::string(), nullptr);
    }
  }
}

// What one store created, removed again when it fails.
class Creations {
 public:
  void noter(std::string chemin) { chemins_.push_back(std::move(chemin)); }
  void defaire() {
    for (const std::string& c : chemins_)
      (void)plat::supprimerFichier(
          c);  // the store already failed; what stays is named by no descriptor
    chemins_.clear();
  }

 private:
  std::vector<std::string> chemins_;
};

bool CreerFichier(const std::string& chemin, std::string_view octets, Creations* creations,
                  std::string* err) {
  bool present = false;
  std::string e;
  if (plat::creerFichierExclusif(chemin, octets, &e, &present)) {
    creations->noter(chemin);
    return true;
  }
  if (err)
    *err = present ? chemin + plat::chaine(" existe déjà : la facture n'est pas remplacée"_w)
                   : chemin + " : " + e;
  return false;
}

// The card file of the invoice in progress and the exchange file are done with.
void FinirEchanges(const plat::DocumentProfil& facturePar) {
  const std::string* enCours = facturePar.valeur("Reference", "En_cours");
  if (enCours && !enCours->empty()) {
    std::string chemin, e;
    if (plat::cheminConfine(RepertoireTravail("CV"), *enCours, &chemin, &e)) {
      bool absent = false;
      if (!plat::supprimerFichier(chemin, &e, &absent) && !absent)
        EcrireJournal("Fichier patient non supprimé"_w, chemin, e);
    } else {
      EcrireJournal("Fichier patient refusé"_w, *enCours, e);
    }
  }
  const std::string* dossier = facturePar.valeur("Reference", "Dossier");
  if (dossier && !dossier->empty()) {
    std::string nom = "Resultat_" + *dossier;
    if (CheminInterface(nom).ends_with("???")) {
      EcrireJournal("Nom de résultat refusé"_w, nom);
      return;
    }
    std::string e;
    if (!plat::renommerFichier(CheminInterface("Facture.par"), CheminInterface(nom), true, &e))
      EcrireJournal("Facture.par non renommé"_w, nom, e);
  }
}

}  // namespace

bool OctetsFSESains(std::string_view octets, std::string_view numPS) {
  if (octets.size() % 128 != 0) return false;
  for (std::size_t p = 0; p < octets.size(); p += 128) {
    char c = octets[p];
    bool majuscule = c >= 'A' && c <= 'Z';
    if (!majuscule && (numPS.size() != 8 || octets.substr(p + 1, 8) != numPS)) return false;
  }
  return true;
}

bool FichierFSESain(std::string_view dossier, std::string_view numero, std::string_view numPS) {
  std::string octets;
  if (!plat::lireFichier(CheminDansDossier(dossier, "File" + std::string(numero) + ".fse"),
                         &octets))
    return true;
  return OctetsFSESains(octets, numPS);
}

std::string InfoFacture(std::string_view patient, std::string_view montant) {
  std::string info;
  auto ajouter = [&](std::string_view morceau) {
    if (info.size() + morceau.size() <= kInfoMax) info += morceau;
  };
  ajouter(patient);
  ajouter("\xFF\x81\x40");
  ajouter(std::string(montant) + "E");
  return info;
}

bool StockerFacture(std::string_view dossier, const FactureAStocker& f, std::string* numeroSortie,
                    std::string* err) {
  auto refuser = [&](std::string message) {
    if (err) *err = std::move(message);
    return false;
  };
  std::string typeFacture = Lire(kTypeFacture);
  char mode = typeFacture.empty() ? 'S' : typeFacture[0];
  if (!plat::existeDossier(dossier))
    return refuser(plat::chaine("Dossier des factures absent : "_w) + std::string(dossier));

  std::string numero = NumeroFacture(Champ(f.facture, kGroupeIdentification, 1));
  if (numero.empty()) return refuser(plat::chaine("Numéro de facture invalide"_w));
  std::string date = Champ(f.facture, kGroupeIdentification, 3, kDateDescripteur);
  std::string numPS = Champ(f.facture, kGroupeProfessionnel, 1, kNumPSMax);
  std::string numRP = Champ(f.facture, kGroupeNumeroRP, 1);
  bool recyclee =
      Champ(f.facture, kGroupeIdentification, 1) == Champ(f.facture, kGroupeIdentification, 5);
  bool complementaire = ModeComplementaire();
  bool garderFSE = recyclee && !complementaire;

  auto [groupeFSE, groupeDRE] = GroupesSortie(mode);
  // A recycled invoice keeps its FSE part as it was sent: a new FSE file
  // beside it, perhaps set aside in a lot, could be sent a second time.
  bool avecFSE = !garderFSE && GroupeExiste(f.sortie, groupeFSE, 1) == 1;
  bool avecDRE = GroupeExiste(f.sortie, groupeDRE, 1) == 1;
  if (!avecFSE && !avecDRE) return refuser("Ni FSE ni DRE en sortie du formatage");
  std::string regroupFSE = Champ(f.sortie, groupeFSE, 1, kRegroupFSEMax);
  if (complementaire && recyclee) {
    std::string situation = Champ(f.facture, kGroupeAMC, 5);
    if (situation.size() >= 4 && situation[3] >= '3' && situation[3] <= '6' &&
        regroupFSE.size() >= 20)
      regroupFSE[19] = situation[3];
  }
  std::string regroupDRE = Champ(f.sortie, groupeDRE, 1, kRegroupDREMax);
  std::string octetsFSE = Champ(f.sortie, groupeFSE, 2), octetsDRE = Champ(f.sortie, groupeDRE, 2);

  std::string base = CheminDansDossier(dossier, "File" + numero);
  std::string cheminHif = base + ".hif";
  bool descripteurPresent = plat::existeFichier(cheminHif);
  if (descripteurPresent && !recyclee)
    return refuser(cheminHif + plat::chaine(" existe déjà : la facture n'est pas remplacée"_w));
  if (recyclee && !descripteurPresent)
    return refuser(cheminHif + plat::chaine(" absent : la facture reprise n'existe pas"_w));

  // The data files first: the descriptor, written last, makes them an invoice.
  Creations creations;
  std::string e;
  auto echouer = [&](std::string message) {
    creations.defaire();
    return refuser(std::move(message));
  };
  if (avecFSE && !CreerFichier(base + ".fse", octetsFSE, &creations, &e)) return echouer(e);
  if (avecDRE && !CreerFichier(base + ".dre", octetsDRE, &creations, &e)) return echouer(e);
  if (!recyclee && f.impression != nullptr) {
    // The print data of the invoice as stored: its number, its date, done.
    qv_contexte_facture imprime = *f.impression;
    ImpressionFactureStockee(&imprime, numero, f.facture);
    if (!CreerFichier(base + ".inf", DonneesImpression(imprime), &creations, &e)) return echouer(e);
  }

  // The descriptor, whole, in memory.
  plat::DocumentProfil d;
  std::string ancien;  // a recycled invoice's descriptor as it was
  if (descripteurPresent) {
    if (!plat::lireFichier(cheminHif, &ancien, &e)) return echouer(e);
    d = plat::DocumentProfil::analyser(ancien);
  }
  if (garderFSE) {
    for (const char* cle : {"RegroupDRE", "DansDRE", "EnvoiDRE", "ErreurDRE", "RetourDRE", "Type",
                            "NumRP", "Validation"})
      d.supprimerCle(numero, cle);
    d.supprimerCle(numero, "RéémissionDRE"_w);
  } else {
    d.supprimerSection(numero);
  }
  bool distante = Lire(kConfigDistante);
  std::string info;
  if (!recyclee) {
    std::string patient;
    if (distante) {
      std::string insc, cle;
      if (INSCBeneficiaire(Lire(kBeneficiaireRang), g_cartes.droitsVitale.octets, &insc, &cle) == 1)
        patient = insc;
    } else if (f.impression != nullptr) {
      patient = Texte(f.impression->benef.nom, sizeof f.impression->benef.nom) + " " +
                Texte(f.impression->benef.prenom, sizeof f.impression->benef.prenom);
    }
    std::string montant =
        f.impression ? Texte(f.impression->hon.montant, sizeof f.impression->hon.montant) : "";
    info = InfoFacture(patient, montant);
  }
  std::vector<std::pair<std::string_view, std::string>> cles;
  if (!f.dossierAppelant.empty()) cles.emplace_back("Dossier", f.dossierAppelant);
  cles.emplace_back("Date", date);
  cles.emplace_back("NumPS", numPS);
  if (!numRP.empty()) cles.emplace_back("NumRP", numRP);
  if (!garderFSE && avecFSE) cles.emplace_back("RegroupFSE", regroupFSE);
  cles.emplace_back("RegroupDRE", avecDRE ? regroupDRE : "");
  std::string_view type = (recyclee && complementaire) ? "DEGRADE" : TypeDuMode(mode);
  if (!type.empty()) cles.emplace_back("Type", std::string(type));
  if (Lire(kValidation) && f.demandeAppelant) cles.emplace_back("Validation", "N");
  if (!recyclee) cles.emplace_back("Info", info);
  if (!distante && f.impression != nullptr) {
    cles.emplace_back("Nom", Texte(f.impression->benef.nom, sizeof f.impression->benef.nom));
    cles.emplace_back("Prenom",
                      Texte(f.impression->benef.prenom, sizeof f.impression->benef.prenom));
  }
  if (avecFSE) cles.emplace_back("SHA256FSE", EmpreinteSha256(octetsFSE));
  if (avecDRE) cles.emplace_back("SHA256DRE", EmpreinteSha256(octetsDRE));
  for (const auto& [cle, valeur] : cles) {
    if (!d.ecrire(numero, cle, valeur, &e))
      return echouer(plat::chaine("Descripteur non écrit : "_w) + std::string(cle) + " : " + e);
  }
  plat::DocumentProfil facturePar;
  std::string octetsFacture;
  if (plat::lireFichier(CheminInterface("Facture.par"), &octetsFacture))
    facturePar = plat::DocumentProfil::analyser(octetsFacture);
  if (!recyclee) CopierEchanges(facturePar, &d, distante);
  CopierSignalements(&d);

  // A dossier record whose invoice has no descriptor is no duplicate: it is
  // written before the descriptor, so a crash never loses it.
  IndexDossiers index{std::string(dossier)};
  bool indexe = false;
  if (!f.dossierAppelant.empty() && !recyclee) {
    if (!index.ajouter(f.dossierAppelant, numero, &e)) return echouer(e);
    indexe = true;
  }
  auto defaireIndex = [&] {
    std::string autre;
    if (indexe && index.chercherNumero(numero, &autre)) (void)index.supprimer();  // reported inside
  };
  // Until its entry is added, the cache misses this invoice: marked stale,
  // the next listing rebuilds it if the process stops in between.
  bool marque = CacheActif() && plat::existeFichier(CheminCache(dossier)) &&
                !CacheMarquePerime(dossier) && CacheMarquerPerime(dossier);

  // The invoice exists from here.
  bool ecrit = descripteurPresent ? plat::remplacerFichier(cheminHif, d.serialiser(), &e)
                                  : plat::creerFichierExclusif(cheminHif, d.serialiser(), &e);
  if (!ecrit) {
    defaireIndex();
    if (marque) (void)CacheRetirerMarque(dossier);  // the cache is still exact
    return echouer(cheminHif + " : " + e);
  }
  if (garderFSE)
    (void)CacheRemplacer(dossier, numero,
                         EntreeDuDossier(dossier, numero, SorteHistorique::Facture));
  else
    (void)CacheAjouter(dossier, EntreeDuDossier(dossier, numero, SorteHistorique::Facture));
  if (marque) (void)CacheRetirerMarque(dossier);  // failures of the cache are reported inside

  if (avecFSE && Lire(kVerifFSE) && !FichierFSESain(dossier, numero, numPS)) {
    plat::ui().boiteMessage(plat::chaine(kMessageFSEEndommagee), plat::chaine(kTitreFSEEndommagee),
                            plat::MB_OK | plat::MB_ICONERROR);
    // The invoice is refused: its files go with it, and a recycled invoice
    // gets its former descriptor back.
    if (descripteurPresent ? !plat::remplacerFichier(cheminHif, ancien, &e)
                           : !plat::supprimerFichier(cheminHif, &e))
      EcrireJournal("Descripteur non rétabli"_w, cheminHif, e);
    creations.defaire();
    defaireIndex();
    (void)CacheRetirer(dossier, numero);
    return refuser(plat::chaine(kMessageFSEEndommagee));
  }

  FinirEchanges(facturePar);
  if (!recyclee && f.numeroTire && !Lire(kFastLock)) {
    int64_t n = std::stoll(numero);
    if (f.applicationCarteVitale) n %= 1'000'000;  // the counter keeps "000" for "999"
    if (!SauverCompteur(dossier, n, &e)) EcrireJournalEtendu("Compteur de FSE non sauvé"_w, e);
  }
  for (bool fse : {true, false}) {
    if (fse ? !avecFSE : !avecDRE) continue;
    if (Lire(kExportFSE) &&
        !AjouterEvenement(CheminInterface("FSE.par"), fse ? 'F' : 'G', numero, std::nullopt, &e))
      EcrireJournal("FSE.par non écrit"_w, e);
    std::string quoi = std::string(fse ? "FSE" : "DRE") + (recyclee ? " (rec.)" : "");
    EcrireJournal("Création de la"_w, quoi, numero);
    Tracer(plat::chaine(fse ? "\n\nCréation de la FSE: "_w : "\n\nCréation de la DRE: "_w) + base +
           (fse ? ".fse" : ".dre"));
  }
  if (numeroSortie) *numeroSortie = numero;
  return true;
}

int RetirerFacturesInachevees(std::string_view dossier) {
  // What a store writes before the descriptor that makes it an invoice.
  static constexpr std::string_view kExtensions[] = {".ssv", ".ssv.bak", ".fse", ".dre", ".inf"};
  std::set<std::string> decrits;
  std::vector<std::string> candidats;
  for (const std::string& nom : plat::listerFichiers(dossier, "File*")) {
    if (nom.size() <= 4 + kChiffresNumero || nom[4 + kChiffresNumero] != '.' ||
        !plat::queDesChiffres(std::string_view(nom).substr(4, kChiffresNumero)))
      continue;
    std::string_view ext = std::string_view(nom).substr(4 + kChiffresNumero);
    if (ext == ".hif") {
      decrits.insert(nom.substr(4, kChiffresNumero));
      continue;
    }
    for (std::string_view e : kExtensions)
      if (ext == e) candidats.push_back(nom);
  }
  const int64_t limite = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count() -
                         kAgeFichiersAbandonnes;
  int retires = 0;
  for (const std::string& nom : candidats) {
    if (decrits.contains(nom.substr(4, kChiffresNumero))) continue;
    plat::Horodatage date;
    if ((nom.ends_with(".fse") || nom.ends_with(".dre")) &&
        (!plat::dateModification(CheminDansDossier(dossier, nom), &date) || date.secondes > limite))
      continue;  // perhaps a portable terminal's unloading, between its two writes
    std::string e;
    bool absent = false;
    if (plat::supprimerFichier(CheminDansDossier(dossier, nom), &e, &absent)) {
      EcrireJournal("Fichier de facture inachevée retiré"_w, nom);
      ++retires;
    } else if (!absent) {
      EcrireJournal("Fichier de facture inachevée non retiré"_w, nom, e);
    }
  }
  std::string e;
  int temporaires = plat::nettoyerTemporaires(dossier, kAgeFichiersAbandonnes, &e);
  if (temporaires > 0)
    EcrireJournal("Fichiers temporaires retirés"_w, std::string(dossier),
                  std::to_string(temporaires));
  if (!e.empty()) EcrireJournal("Fichiers temporaires non retirés"_w, std::string(dossier), e);
  return retires + temporaires;
}

int RetirerFacturesInacheveesAuDemarrage() {
  const std::string dossier = RepertoireTravail("FSE");
  if (!plat::existeDossier(dossier)) return 0;
  VerrouDossier verrou;
  std::string e;
  if (!verrou.prendre(dossier, &e, 0)) {
    Tracer("\n" + e);  // another workstation stores: its next store cleans
    return 0;
  }
  return RetirerFacturesInachevees(dossier);
}

}  // namespace qv
