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
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/transaction.h"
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

namespace {

// What a store learns of the invoice before it writes anything.
struct Stockage {
  char mode = 'S';
  std::string numero, date, numPS, numRP;
  bool recyclee = false, complementaire = false;
  bool garderFSE = false;  // a recycled invoice keeps its FSE part as it was sent
  bool avecFSE = false, avecDRE = false;
  std::string regroupFSE, regroupDRE, octetsFSE, octetsDRE;
  std::string base, cheminHif;
  bool descripteurPresent = false;
  std::string ancien;  // a recycled invoice's descriptor as it was
};

bool Refuse(std::string* err, std::string message) {
  if (err) *err = std::move(message);
  return false;
}

// The invoice's number, parts and grouping keys from the buffers, and what
// the folder already holds of it.
bool PreparerStockage(std::string_view dossier, const FactureAStocker& f, Stockage* s,
                      std::string* err) {
  std::string typeFacture = Lire(kTypeFacture);
  s->mode = typeFacture.empty() ? 'S' : typeFacture[0];
  if (!plat::existeDossier(dossier))
    return Refuse(err, plat::chaine("Dossier des factures absent : "_w) + std::string(dossier));

  s->numero = NumeroFacture(Champ(f.facture, kGroupeIdentification, 1));
  if (s->numero.empty()) return Refuse(err, plat::chaine("Numéro de facture invalide"_w));
  s->date = Champ(f.facture, kGroupeIdentification, 3, kDateDescripteur);
  s->numPS = Champ(f.facture, kGroupeProfessionnel, 1, kNumPSMax);
  s->numRP = Champ(f.facture, kGroupeNumeroRP, 1);
  s->recyclee =
      Champ(f.facture, kGroupeIdentification, 1) == Champ(f.facture, kGroupeIdentification, 5);
  s->complementaire = ModeComplementaire();
  s->garderFSE = s->recyclee && !s->complementaire;

  auto [groupeFSE, groupeDRE] = GroupesSortie(s->mode);
  // A recycled invoice keeps its FSE part as it was sent: a new FSE file
  // beside it, perhaps set aside in a lot, could be sent a second time.
  s->avecFSE = !s->garderFSE && GroupeExiste(f.sortie, groupeFSE, 1) == 1;
  s->avecDRE = GroupeExiste(f.sortie, groupeDRE, 1) == 1;
  if (!s->avecFSE && !s->avecDRE) return Refuse(err, "Ni FSE ni DRE en sortie du formatage");
  s->regroupFSE = Champ(f.sortie, groupeFSE, 1, kRegroupFSEMax);
  if (s->complementaire && s->recyclee) {
    std::string situation = Champ(f.facture, kGroupeAMC, 5);
    if (situation.size() >= 4 && situation[3] >= '3' && situation[3] <= '6' &&
        s->regroupFSE.size() >= 20)
      s->regroupFSE[19] = situation[3];
  }
  s->regroupDRE = Champ(f.sortie, groupeDRE, 1, kRegroupDREMax);
  s->octetsFSE = Champ(f.sortie, groupeFSE, 2);
  s->octetsDRE = Champ(f.sortie, groupeDRE, 2);

  s->base = CheminDansDossier(dossier, "File" + s->numero);
  s->cheminHif = s->base + ".hif";
  s->descripteurPresent = plat::existeFichier(s->cheminHif);
  if (s->descripteurPresent && !s->recyclee)
    return Refuse(err,
                  s->cheminHif + plat::chaine(" existe déjà : la facture n'est pas remplacée"_w));
  if (s->recyclee && !s->descripteurPresent)
    return Refuse(err, s->cheminHif + plat::chaine(" absent : la facture reprise n'existe pas"_w));
  return true;
}

// The data files first: the descriptor, written last, makes them an invoice.
bool EcrireFichiersDonnees(const Stockage& s, const FactureAStocker& f,
                           plat::TransactionFichiers* tx, std::string* err) {
  auto creer = [&](const std::string& chemin, std::string_view octets) {
    bool present = false;
    std::string e;
    if (tx->creer(chemin, octets, &e, &present)) return true;
    return Refuse(err,
                  present ? chemin + plat::chaine(" existe déjà : la facture n'est pas remplacée"_w)
                          : chemin + " : " + e);
  };
  if (s.avecFSE && !creer(s.base + ".fse", s.octetsFSE)) return false;
  if (s.avecDRE && !creer(s.base + ".dre", s.octetsDRE)) return false;
  if (!s.recyclee && f.impression != nullptr) {
    // The print data of the invoice as stored: its number, its date, done.
    qv_contexte_facture imprime = *f.impression;
    ImpressionFactureStockee(&imprime, s.numero, f.facture);
    if (!creer(s.base + ".inf", DonneesImpression(imprime))) return false;
  }
  return true;
}

// The descriptor, whole, in memory; |facturePar| is the exchange file read.
bool ConstruireDescripteur(Stockage* s, const FactureAStocker& f, plat::DocumentProfil* d,
                           plat::DocumentProfil* facturePar, std::string* err) {
  std::string e;
  const std::string& numero = s->numero;
  if (s->descripteurPresent) {
    if (!plat::lireFichier(s->cheminHif, &s->ancien, &e)) return Refuse(err, e);
    *d = plat::DocumentProfil::analyser(s->ancien);
  }
  if (s->garderFSE) {
    for (const char* cle : {"RegroupDRE", "DansDRE", "EnvoiDRE", "ErreurDRE", "RetourDRE", "Type",
                            "NumRP", "Validation"})
      d->supprimerCle(numero, cle);
    d->supprimerCle(numero, "RéémissionDRE"_w);
  } else {
    d->supprimerSection(numero);
  }
  bool distante = Lire(kConfigDistante);
  std::string info;
  if (!s->recyclee) {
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
  cles.emplace_back("Date", s->date);
  cles.emplace_back("NumPS", s->numPS);
  if (!s->numRP.empty()) cles.emplace_back("NumRP", s->numRP);
  if (!s->garderFSE && s->avecFSE) cles.emplace_back("RegroupFSE", s->regroupFSE);
  cles.emplace_back("RegroupDRE", s->avecDRE ? s->regroupDRE : "");
  std::string_view type = (s->recyclee && s->complementaire) ? "DEGRADE" : TypeDuMode(s->mode);
  if (!type.empty()) cles.emplace_back("Type", std::string(type));
  if (Lire(kValidation) && f.demandeAppelant) cles.emplace_back("Validation", "N");
  if (!s->recyclee) cles.emplace_back("Info", info);
  if (!distante && f.impression != nullptr) {
    cles.emplace_back("Nom", Texte(f.impression->benef.nom, sizeof f.impression->benef.nom));
    cles.emplace_back("Prenom",
                      Texte(f.impression->benef.prenom, sizeof f.impression->benef.prenom));
  }
  if (s->avecFSE) cles.emplace_back("SHA256FSE", EmpreinteSha256(s->octetsFSE));
  if (s->avecDRE) cles.emplace_back("SHA256DRE", EmpreinteSha256(s->octetsDRE));
  for (const auto& [cle, valeur] : cles) {
    if (!d->ecrire(numero, cle, valeur, &e))
      return Refuse(err, plat::chaine("Descripteur non écrit : "_w) + std::string(cle) + " : " + e);
  }
  std::string octetsFacture;
  if (plat::lireFichier(CheminInterface("Facture.par"), &octetsFacture))
    *facturePar = plat::DocumentProfil::analyser(octetsFacture);
  if (!s->recyclee) CopierEchanges(*facturePar, d, distante);
  CopierSignalements(d);
  return true;
}

// The dossier record, the descriptor that makes the invoice exist, and its
// entry in the folder's cache. On a failure nothing of it stays.
bool PublierDescripteur(std::string_view dossier, const Stockage& s, const FactureAStocker& f,
                        const plat::DocumentProfil& d, plat::TransactionFichiers* tx,
                        IndexDossiers* index, bool* indexe, std::string* err) {
  std::string e;
  // A dossier record whose invoice has no descriptor is no duplicate: it is
  // written before the descriptor, so a crash never loses it.
  if (!f.dossierAppelant.empty() && !s.recyclee) {
    if (!index->ajouter(f.dossierAppelant, s.numero, &e)) return Refuse(err, e);
    *indexe = true;
  }
  // Until its entry is added, the cache misses this invoice: marked stale,
  // the next listing rebuilds it if the process stops in between.
  bool marque = CacheActif() && plat::existeFichier(CheminCache(dossier)) &&
                !CacheMarquePerime(dossier) && CacheMarquerPerime(dossier);

  // The invoice exists from here.
  bool ecrit = s.descripteurPresent ? plat::remplacerFichier(s.cheminHif, d.serialiser(), &e)
                                    : plat::creerFichierExclusif(s.cheminHif, d.serialiser(), &e);
  if (!ecrit) {
    if (marque) (void)CacheRetirerMarque(dossier);  // the cache is still exact
    return Refuse(err, s.cheminHif + " : " + e);
  }
  if (s.descripteurPresent)
    tx->noterRemplacement(s.cheminHif, s.ancien);
  else
    tx->noterCreation(s.cheminHif);
  if (s.garderFSE)
    (void)CacheRemplacer(dossier, s.numero,
                         EntreeDuDossier(dossier, s.numero, SorteHistorique::Facture));
  else
    (void)CacheAjouter(dossier, EntreeDuDossier(dossier, s.numero, SorteHistorique::Facture));
  if (marque) (void)CacheRetirerMarque(dossier);  // failures of the cache are reported inside
  return true;
}

// The stored invoice is done with: the exchange files, the counter, the
// FSE.par events, the journal and the trace.
void ConclureStockage(std::string_view dossier, const Stockage& s, const FactureAStocker& f,
                      const plat::DocumentProfil& facturePar) {
  std::string e;
  FinirEchanges(facturePar);
  if (!s.recyclee && f.numeroTire && !Lire(kFastLock)) {
    int64_t n = std::stoll(s.numero);
    if (f.applicationCarteVitale) n %= 1'000'000;  // the counter keeps "000" for "999"
    if (!SauverCompteur(dossier, n, &e)) EcrireJournalEtendu("Compteur de FSE non sauvé"_w, e);
  }
  for (bool fse : {true, false}) {
    if (fse ? !s.avecFSE : !s.avecDRE) continue;
    if (Lire(kExportFSE) &&
        !AjouterEvenement(CheminInterface("FSE.par"), fse ? 'F' : 'G', s.numero, std::nullopt, &e))
      EcrireJournal("FSE.par non écrit"_w, e);
    std::string quoi = std::string(fse ? "FSE" : "DRE") + (s.recyclee ? " (rec.)" : "");
    EcrireJournal("Création de la"_w, quoi, s.numero);
    Tracer(plat::chaine(fse ? "\n\nCréation de la FSE: "_w : "\n\nCréation de la DRE: "_w) +
           s.base + (fse ? ".fse" : ".dre"));
  }
}

}  // namespace

bool StockerFacture(std::string_view dossier, const FactureAStocker& f, std::string* numeroSortie,
                    std::string* err) {
  Stockage s;
  if (!PreparerStockage(dossier, f, &s, err)) return false;
  // Whatever fails below takes the files written back; only the descriptor
  // is worth a journal line (the data files are named by no descriptor).
  plat::TransactionFichiers tx([&s](const std::string& chemin, const std::string& e) {
    if (chemin == s.cheminHif) EcrireJournal("Descripteur non rétabli"_w, chemin, e);
  });
  IndexDossiers index{std::string(dossier)};
  bool indexe = false;
  // The dossier record goes with the invoice it names.
  auto defaireIndex = [&] {
    std::string autre;
    if (indexe && index.chercherNumero(s.numero, &autre)) (void)index.supprimer();  // reported
  };
  plat::DocumentProfil d, facturePar;
  if (!EcrireFichiersDonnees(s, f, &tx, err) || !ConstruireDescripteur(&s, f, &d, &facturePar, err))
    return false;
  if (!PublierDescripteur(dossier, s, f, d, &tx, &index, &indexe, err)) {
    defaireIndex();
    return false;
  }
  if (s.avecFSE && Lire(kVerifFSE) && !FichierFSESain(dossier, s.numero, s.numPS)) {
    plat::ui().boiteMessage(plat::chaine(kMessageFSEEndommagee), plat::chaine(kTitreFSEEndommagee),
                            plat::MB_OK | plat::MB_ICONERROR);
    // The invoice is refused: its files go with it, and a recycled invoice
    // gets its former descriptor back.
    (void)tx.annuler();
    defaireIndex();
    (void)CacheRetirer(dossier, s.numero);
    return Refuse(err, plat::chaine(kMessageFSEEndommagee));
  }
  tx.valider();
  ConclureStockage(dossier, s, f, facturePar);
  if (numeroSortie) *numeroSortie = s.numero;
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
