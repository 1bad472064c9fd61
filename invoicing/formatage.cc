// formatage.cc - command 64 (format and store) and commands 65 and 66 (secure).
//
// Map: the cardholder code; the pieces (letters, dates, selection, pending
// invoices); command 64; securing one stored invoice; commands 65 and 66.
#include "invoicing/formatage.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "cards/cps.h"
#include "cards/image_vitale.h"
#include "cards/images.h"
#include "cards/praticien.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dispatch/retour.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "invoicing/cache.h"
#include "invoicing/cloture.h"
#include "invoicing/controle_droits.h"
#include "invoicing/empreintes.h"
#include "invoicing/facture.h"
#include "invoicing/impression_facture.h"
#include "invoicing/instantane.h"
#include "invoicing/liste_actes.h"
#include "invoicing/noms_dossier.h"
#include "invoicing/stockage.h"
#include "invoicing/tables.h"
#include "invoicing/verrou.h"
#include "logs/journal.h"
#include "logs/masque.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/transaction.h"
#include "platform/ui.h"
#include "sesam/codes_retour.h"
#include "sesam/galss.h"
#include "sesam/groupes.h"
#include "sesam/routage.h"
#include "sesam/ssv_api.h"
#include "sesam/tampon.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// ---- The cardholder code ------------------------------------------------------------

// A cardholder code held for one step: registered as a secret while held
// (every trace and journal line masks it), wiped when replaced or dropped.
class CodePorteur {
 public:
  CodePorteur() = default;
  CodePorteur(const CodePorteur&) = delete;
  CodePorteur& operator=(const CodePorteur&) = delete;
  ~CodePorteur() { effacer(); }

  void fixer(std::string code) {
    effacer();
    valeur_ = std::move(code);
    if (!valeur_.empty()) masque_.emplace(valeur_);
  }
  void prendre(CodePorteur* autre) {
    fixer(autre->valeur_);
    autre->effacer();
  }
  void effacer() {
    masque_.reset();
    EffacerSecret(&valeur_);
  }
  const std::string& valeur() const { return valeur_; }

 private:
  std::string valeur_;
  std::optional<SecretMasque> masque_;
};

// The code of the launch parameter, kept from the first step that saw it to
// the step that uses it.
CodePorteur g_codeLancement;
// The stored invoice that securing works on.
std::string g_selection;

constexpr std::size_t kChiffresCodePorteur = 4;

std::string Hex(uint16_t code) {
  return plat::formater("%X", static_cast<unsigned>(code));
}

void Erreur(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

bool Enchaine() {
  const uint32_t m = g_interaction.modeInitial | g_interaction.modeSsv;
  return (m & kBitActes) != 0 && (m & kBitFormater) != 0;
}

// Whether a caller's interaction runs (its questions are recorded, not shown).
bool Appelant() {
  return g_interaction.interactEnCours;
}

// Asks the cardholder code again after |code| was refused. False when the
// dialog was not answered with a code (cancelled, "Sans code", captured).
bool RedemanderCode(CodePorteur* code) {
  std::string saisi;
  bool repondu = DemanderCodePorteur(&saisi);
  code->fixer(std::move(saisi));
  EffacerSecret(&saisi);
  return repondu && !code->valeur().empty();
}

// The professional in force: the situation chosen on the card.
struct Professionnel {
  std::string numPS;      // 8 digits
  std::string numero;     // number and key: the invoicing number
  uint8_t situation = 0;  // the card's situation byte
};

bool ProfessionnelCourant(Professionnel* p) {
  CarteCps carte;
  if (!LireCarteCps(g_cartes.cps.octets, &carte) || carte.situations.empty()) return false;
  int rang = Lire(kPSSituation);
  if (rang < 1 || rang > static_cast<int>(carte.situations.size())) rang = 1;
  const SituationCps& s = carte.situations[static_cast<std::size_t>(rang - 1)];
  p->numPS = s.champ(kChampNumero);
  p->numero = s.numeroEtCle();
  p->situation = static_cast<uint8_t>(s.numero);
  return !p->numPS.empty();
}

std::string Champ(std::string_view t, uint16_t groupe, int occurrence, int champ) {
  std::string_view v;
  if (LireDonneesChamp(t, groupe, occurrence, champ, &v) != 1) return {};
  return std::string(v);
}

}  // namespace

// ---- Pieces -------------------------------------------------------------------------------

char LettreFactureACreer(std::string_view genre) {
  if (genre == "F") return '1';
  if (genre == "D") return '2';
  if (genre == "2") return '3';
  return 'X';
}

char LettreModeSecur(std::string_view mode) {
  if (mode == "M") return '1';
  if (mode == "I") return '0';
  if (mode == "T") return '2';
  if (mode == "D") return '4';
  if (mode == "G") return '5';
  return '3';
}

DatesFacture DatesDesActes(std::string_view facture) {
  DatesFacture d;
  for (uint16_t groupe : {kGroupeDetailActe, kGroupeDeplacement, kGroupeIndemniteKm}) {
    for (int occ = 1; GroupeExiste(facture, groupe, occ) == 1; ++occ) {
      std::string date = Champ(facture, groupe, occ, 2);
      if (date.size() != 8 || !plat::queDesChiffres(date)) continue;
      if (d.min.empty() || date < d.min) d.min = date;
      if (d.max.empty() || date > d.max) d.max = date;
    }
  }
  return d;
}

void SelectionnerFacture(std::string_view numero) {
  g_selection = NumeroFacture(numero);
}

const std::string& FactureSelectionnee() {
  return g_selection;
}

void RetenirCodeLancement() {
  std::string& p = g_interaction.parametre;
  std::size_t fin = 0;
  while (fin < p.size() && p[fin] >= '0' && p[fin] <= '9') ++fin;
  if (fin == 0) return;
  // Only four digits are a code; any other run is masked all the same.
  std::string code = fin == kChiffresCodePorteur ? p.substr(0, fin) : std::string();
  p = MasquerCodeParametre(p);
  g_codeLancement.fixer(std::move(code));
  EffacerSecret(&code);
}

void OublierCodeLancement() {
  g_codeLancement.effacer();
}

void ReinitialiserFormatage() {
  g_codeLancement.effacer();
  g_selection.clear();
}

std::vector<std::string> FacturesASecuriser(std::string_view dossier, std::string_view numPS) {
  std::set<std::string> vus;
  std::vector<std::string> r;
  // One scan of the folder, whole: no pending invoice is left out of it.
  for (std::string_view motif : {"File*.fse", "File*.dre"}) {
    for (const std::string& nom : plat::listerFichiers(dossier, motif)) {
      std::string numero = NumeroFacture(nom.substr(4, nom.size() - 8));
      if (numero.empty() || !vus.insert(numero).second) continue;
      std::string octets;
      if (!plat::lireFichier(CheminDescripteur(dossier, numero, SorteHistorique::Facture), &octets))
        continue;
      plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
      const std::string* type = d.valeur(numero, "Type");
      const std::string* ps = d.valeur(numero, "NumPS");
      if (type && *type == "DESYNCHRO" && ps && *ps == numPS) r.push_back(numero);
    }
  }
  std::sort(r.begin(), r.end());
  return r;
}

// ---- Command 64 ---------------------------------------------------------------------

namespace {

// The snapshot of the invoice in progress: started before the closing, put
// back as it was on any failure after it.
class Instantane {
 public:
  Instantane(std::string dossier, std::string numero)
      : dossier_(std::move(dossier)), numero_(std::move(numero)) {}

  bool sauver(std::string_view droits, std::string* err) {
    existait_ = plat::existeFichier(CheminInstantane(dossier_, numero_));
    sauve_ = InstantaneSauverCarte(dossier_, numero_, droits, err);
    return sauve_;
  }
  // The previous snapshot back, or none when there was none: a snapshot left
  // behind would keep the number from the next invoice.
  void restaurer() {
    if (!sauve_) return;
    std::string e;
    bool ok = existait_ ? InstantaneRestaurer(dossier_, numero_, &e)
                        : plat::supprimerFichier(CheminInstantane(dossier_, numero_), &e);
    if (!ok) EcrireJournal("Instantané non rétabli"_w, numero_, e);
    sauve_ = false;
  }

 private:
  std::string dossier_, numero_;
  bool existait_ = false;
  bool sauve_ = false;
};

// The codes the rights re-read accepts as "no re-read".
bool RelectureAcceptee(uint16_t code, char mode, bool enchaine) {
  if (mode == 'T' && (code == 0x400 || code == kSsvPasDeCarteVitale)) return true;
  return !enchaine && (code == kSsvPasDeCarteVitale || code == 0xF015);
}

// The rights re-read at |date| replace the patient's data. False
// when the read failed (reported).
bool RelireDroits(const std::string& date, const RessourcesLecteurs& res, char mode) {
  AfficherStatut(plat::formater("Relecture carte Vitale au %s en cours..."_w.data(),
                                DateCourte(date).c_str()));
  std::string reponse;
  std::string code;  // the Vitale read needs no cardholder code
  uint16_t rc = AppelLireDroitsVitale(res.ps, res.lecteur, code, date, &reponse);
  Tracer("Lire Droits Carte VITALE = " + Hex(rc) + "  (taille = " + std::to_string(reponse.size()) +
         ")");
  if (rc != 0) {
    if (RelectureAcceptee(rc, mode, Enchaine())) return true;
    AfficherStatut(kStatutRelecture);
    SignalerErreurSesam(IdBibliotheque::Ssv, rc);
    return false;
  }
  TamponSsv carte, droits;
  bool converti;
  if (BeneficiairesReponse(reponse) == 0 && GroupeExiste(reponse, kGroupeCarteBeneficiaire, 1)) {
    carte = NouveauTampon(reponse.size());
    carte.octets = reponse;
    converti = ReconstruireDroits(carte.octets, 0, &droits);
  } else {
    long jour = std::stol(date);
    converti = ConvertirReponseVitale(reponse, jour, &carte);
    droits = NouveauTampon(reponse.size() * 2);
    droits.octets = reponse;
  }
  if (!converti || carte.octets.empty()) {
    AfficherStatut(kStatutRelecture);
    Erreur("Erreur interne de structure Vitale", "Erreur interne de lecture des cartes");
    return false;
  }
  g_cartes.carteVitale = std::move(carte);
  g_cartes.droitsVitale = std::move(droits);
  return true;
}

// The card data against the invoice. False when refused (reported).
bool VerifierDonneesCarte(std::string_view facture) {
  auto refuser = [](std::string_view message, std::string_view titre) {
    AfficherStatut(kStatutRelecture);
    Erreur(message, titre);
    return false;
  };
  if (g_cartes.carteVitale.octets.empty())
    return refuser("Données Vitale non allouées"_w, "Erreur interne de lecture des cartes");
  // The invoice bills the beneficiary it was made for: the patient read
  // since then must be that same person.
  std::string ecart;
  if (!MemeBeneficiaire(facture, &ecart)) return refuser(ecart, "Données Vitale erronées"_w);
  // Free medical aid forces its own coverage: nothing to compare.
  if (GroupeExiste(facture, kGroupeSoinsGratuits, 1) == 1) return true;
  std::string_view cv = g_cartes.carteVitale.octets;
  int rangBenef = Lire(kBeneficiaireRang);
  if (rangBenef < 1 || GroupeExiste(cv, kGroupeCarteBeneficiaire, rangBenef) != 1) rangBenef = 1;
  int rangAssure = GroupeExiste(cv, kGroupeCarteAssure, 2) == 1 ? rangBenef : 1;
  const std::pair<int, std::string_view> champs[] = {
      {4, "Codes régimes incohérents"_w},
      {5, "Codes caisse incohérents"_w},
      {6, "Codes centre incohérents"_w},
  };
  for (const auto& [champ, message] : champs) {
    if (Champ(cv, 4, rangAssure, champ) != Champ(facture, kGroupeCouverture, 1, champ - 3))
      return refuser(message, "Données Vitale erronées"_w);
  }
  return true;
}

// The re-read rights against the invoice: each refusing finding counted,
// each warning shown. False when refused.
bool ControlerDroits(const std::string& reference, const std::string& premierActe) {
  const std::string_view image = g_cartes.droitsVitale.octets;
  int rang = Lire(kBeneficiaireRang);
  if (rang < 1) rang = 1;
  int erreurs = 0;
  for (const ConstatDroits& c :
       ControlerDroitsRelus(image, rang, reference, premierActe, g_facture.tampon.octets)) {
    if (c.refuse) ++erreurs;
    (void)EnregistrerSignalement(
        c.message, c.titre, plat::MB_OK | (c.refuse ? plat::MB_ICONERROR : plat::MB_ICONWARNING),
        true);  // a lost report is said in the trace and the journal
  }
  if (erreurs > 0) {
    AfficherStatut(kStatutFacturationInterrompue);
    return false;
  }
  return true;
}

// A warning of the formatting: recorded, and shown outside a caller's interaction.
void Avertir(std::string_view message) {
  (void)EnregistrerSignalement(message, "Avertissement", plat::MB_OK | plat::MB_ICONWARNING,
                               true);  // a lost report is said in the trace and the journal
}

// The expired-certificate warning, at most once a day.
void AvertirCertificats() {
  const std::string jour = DateDuJour();
  if (Lire(kAlerteCertificatsFacture) == jour) return;
  Avertir(
      "Certains certificats de chiffrement utilisés sont périmés et doivent être mis à jour.\n"_w
      "Veuillez contacter votre éditeur"_w);
  (void)EcrireCleSignalee(kAlerteCertificatsFacture.section, kAlerteCertificatsFacture.cle, jour);
}

// The library's formatting, the code asked again while the card
// refuses it. The library's last code; the output in *sortie.
uint16_t Formater(const RessourcesLecteurs& res, char aCreer, char mode, std::string_view facture,
                  CodePorteur* code, std::string* sortie) {
  for (;;) {
    Tracer("\nRessource PS: " + res.ps);
    Tracer("\nRessource Lecteur: " + res.lecteur);
    Tracer("\nCode porteur : " + std::string(code->valeur().empty() ? "" : kMasque));
    Tracer(plat::chaine("\nMode de sécurisation: "_w) + std::string(1, mode));
    Tracer(TexteDump(facture, false));
    sortie->clear();
    uint16_t rc =
        AppelFormaterFactures(res.ps, res.lecteur, code->valeur(), aCreer, mode, facture, sortie);
    code->effacer();
    Tracer("Formater Factures = " + Hex(rc) + "  (taille = " + std::to_string(sortie->size()) +
           ")");
    if (rc != kSsvCodePorteurFaux || !RedemanderCode(code)) return rc;
  }
}

// Steps 7 to 11, once the invoice and the lock are there. The invoice is
// discarded on every failure after the snapshot.
void FormaterEtStocker(const std::string& dossier) {
  const std::string modeTexte = Lire(kTypeFacture);
  const char mode = modeTexte.empty() ? 'S' : modeTexte[0];
  const bool recyclee =
      Champ(g_facture.tampon.octets, kGroupeIdentification, 1, 5) == g_facture.numero &&
      !g_facture.numero.empty();

  // The lock is held from here until the invoice is stored: what an
  // interrupted store left goes, then the number is fixed (drawn again, as
  // another workstation may have stored under it), so it is never given
  // twice and a valid invoice is never refused for it.
  (void)RetirerFacturesInachevees(dossier);  // each removal is journalled
  if (!recyclee) {
    Refus refus;
    if (!ConfirmerNumeroFacture(dossier, &refus)) {
      AfficherStatut(kStatutFormatageImpossible);
      ReinitialiserFacture();
      Erreur(refus.message, refus.titre);
      return;
    }
  }
  const std::string numero = g_facture.numero;

  // The reference date of the rights.
  DatesFacture dates = DatesDesActes(g_facture.tampon.octets);
  Tracer("\n\nDates : min : " + dates.min);
  Tracer("\n\nDates : max : " + dates.max);
  const std::string reference = dates.min.empty() ? DateDuJour() : dates.min;

  // The rights re-read when the read was for another date.
  const RessourcesLecteurs res = LireRessourcesLecteurs();
  std::string lecture = DateAaaammjj(Lire(kBeneficiaireDateLecture));
  const bool relue = g_cartes.vitaleDeCarte && !lecture.empty() && lecture != reference;
  if (relue && !RelireDroits(reference, res, mode)) return;
  if (relue && !ControlerDroits(reference, dates.min)) return;

  // The card data against the invoice.
  if (!VerifierDonneesCarte(g_facture.tampon.octets)) return;

  // The snapshot, the previous one set aside.
  AfficherStatut(plat::formater("Formatage Facture en cours (droits au %s) ..."_w.data(),
                                DateCourte(reference).c_str()));
  Instantane instantane(dossier, numero);
  std::string err;
  std::string_view droits = g_cartes.droitsVitale.octets.empty()
                                ? std::string_view(g_cartes.carteVitale.octets)
                                : std::string_view(g_cartes.droitsVitale.octets);
  if (!instantane.sauver(droits, &err)) {
    EcrireJournal("Instantané non écrit"_w, numero, err);
    AfficherStatut(kStatutEcritureImpossible);
    Erreur(kMessageEcritureImpossible, kTitreErreurSysteme);
    return;
  }
  auto echouer = [&] {
    instantane.restaurer();
    ReinitialiserFacture();
  };

  // The caller's dossier, read before closing takes the act file away.
  std::string dossierAppelant;
  if (!g_facture.source.empty())
    dossierAppelant = LireCleEchange(g_facture.source, kSectionPrestation, "Dossier");

  // Closing.
  ResultatCloture cloture;
  const char aCreer = LettreFactureACreer(Lire(kGenreFacture));
  const char modeSecur = LettreModeSecur(modeTexte);
  const int fermee = FermerFacture(&cloture);
  Tracer(
      plat::formater("DLG Formater Factures (cas %u) (FactureACreer %c - ModeSecur %c) = %X  "
                     "(taille = %u)",
                     0u, aCreer, modeSecur, static_cast<unsigned>(fermee),
                     static_cast<unsigned>(g_facture.tampon.octets.size())));
  for (const Avertissement& a : cloture.avertissements)
    (void)EnregistrerSignalement(
        a.message, a.titre, plat::MB_OK | (a.erreur ? plat::MB_ICONERROR : plat::MB_ICONWARNING),
        true);
  if (fermee != 0) {
    // A refused closing leaves the invoice open, as it was: the caller may
    // mend it (its amounts, its acts) and format it again.
    instantane.restaurer();
    AfficherStatut(kStatutFormatageImpossible);
    Erreur(cloture.refus.message, cloture.refus.titre);
    return;
  }

  // Formatting.
  CodePorteur code;
  code.prendre(&g_codeLancement);
  std::string sortie;
  const std::string facture = g_facture.tampon.octets;
  uint16_t rc = Formater(res, aCreer, modeSecur, facture, &code, &sortie);
  code.effacer();
  if (rc == 0xE310) {
    Avertir("Logiciel lecteur non à jour : la DRE n'est pas sécurisée"_w);
    rc = 0;
  } else if (rc >= 0xFE01 && rc <= 0xFEFF) {
    AvertirCertificats();
    rc = 0;
  }
  if (rc != 0) {
    echouer();
    const bool enchaine = Enchaine();
    if (!enchaine && (rc == kSsvPasDeCarteVitale || rc == 0xF015 || rc == 0xF023))
      AfficherStatut(kStatutErreurFormatageVitale);
    else if (!enchaine && (rc == kSsvPasDeCartePS || rc == 0xF005 || rc == 0xF024 || rc == 0xF031))
      AfficherStatut(kStatutErreurFormatagePS);
    else
      AfficherStatut(kStatutErreurFormatage);
    SignalerErreurSesam(IdBibliotheque::Ssv, rc);
    if (rc == 0xF006)
      (void)EnregistrerSignalement(
          "Il est possible d'utiliser le mode désynchronisé avec cette CPS"_w, "Suggestion",
          plat::MB_OK | plat::MB_ICONINFORMATION, true);
    return;
  }

  // Storing.
  AfficherStatut(kStatutFactureFormatee);
  Tracer(TexteDump(sortie, false));
  FactureAStocker f;
  f.facture = facture;
  f.sortie = sortie;
  f.dossierAppelant = dossierAppelant;
  f.demandeAppelant = (g_interaction.modeSsv & kModeAppelant) != 0;
  f.impression = &g_impression.enreg;
  f.numeroTire = g_facture.numeroTire;
  std::string stocke;
  if (!StockerFacture(dossier, f, &stocke, &err)) {
    EcrireJournal("Facture non stockée"_w, numero, err);
    echouer();
    AfficherStatut(kStatutEcritureImpossible);
    Erreur(kMessageEcritureImpossible, kTitreErreurSysteme);
    return;
  }

  // The invoice is stored; what follows can be redone.
  if (!InstantaneAjouterFacture(dossier, stocke, facture, &err))
    EcrireJournal("Instantané non complété"_w, stocke, err);
  ReinitialiserFacture();
  MarquerFactureRealisee(stocke, facture);
  SelectionnerFacture(stocke);
  // Securing follows in the same interaction: it gives the result.
  if ((g_interaction.modeSsv & kBitSecuriser) != 0) return;
  SSV_Retour('@', stocke.empty() ? "" : "_");
}

}  // namespace

Unite TravailFormater(plat::HWND, int) {
  RetenirCodeLancement();
  struct Oubli {
    ~Oubli() { OublierCodeLancement(); }
  } oubli;
  if (!FacturePresente()) {
    AfficherStatut(kStatutPreparerActes);
    Erreur("Erreur de définition des actes"_w, "Fonction Sesam");
    return Unite::Fini;
  }
  {
    PorteeTables portee;
    if (LppSituationsIncompatibles(g_facture.tampon.octets)) {
      AfficherStatut(kStatutRelecture);
      Erreur(kMessageLppSituations, kTitreImpossibleUneFSE);
      return Unite::Fini;
    }
  }
  const std::string dossier = RepertoireTravail("FSE");
  VerrouDossier verrou;
  std::string err;
  // The first invoice of a new installation makes its folder.
  if (!plat::existeDossier(dossier) && !plat::creerDossier(dossier, true, &err)) {
    AfficherStatut(kStatutEcritureImpossible);
    Erreur(err, kTitreErreurSysteme);
    return Unite::Fini;
  }
  if (!verrou.prendre(dossier, &err)) {
    AfficherStatut(kStatutFormatageImpossible);
    Erreur(err, kTitreErreurSysteme);
    return Unite::Fini;
  }
  FormaterEtStocker(dossier);
  return Unite::Fini;
}

// ---- Securing one stored invoice -----------------------------------------------------

namespace {

// How securing one invoice ended.
enum class Issue {
  Securisee,
  Refusee,  // this invoice cannot be secured; the others may be
  Arret,    // the card, the library or the disk: nothing more can be secured
};

// Why, for the report.
struct Motif {
  std::string statut;
  std::string message;
  std::string titre;
  uint16_t code = 0;  // the library's code, 0 when the module refused
};

// The library codes that concern one invoice, not the card or the library.
bool CodeDeLaFacture(uint16_t code) {
  return code == kSsvFormatIllisible || (code >= kSsvBaseChamp && code < kSsvBaseChamp + 0x1000) ||
         (code >= kSsvBaseGroupe && code < kSsvBaseGroupe + 0x1000);
}

// One stored file of the invoice: where, what it holds now, what it becomes.
struct FichierStocke {
  std::string chemin;
  std::string avant;
  std::string apres;
  bool present = false;
};

// Secures invoice |numero| of |dossier| for professional |ps|. With
// |demander| the code is asked again while the card refuses it.
Issue SecuriserUne(const std::string& dossier, const std::string& numero, const Professionnel& ps,
                   CodePorteur* code, bool demander, bool lots, Motif* motif) {
  auto refuser = [&](std::string_view message) {
    *motif = Motif{std::string(kStatutSecurisationImpossible), std::string(message),
                   std::string(kTitreErreurSecurisation), 0};
    return Issue::Refusee;
  };
  // The files and the descriptor.
  const std::string base = CheminDansDossier(dossier, "File" + numero);
  FichierStocke fse{base + ".fse"}, dre{base + ".dre"};
  fse.present = plat::lireFichier(fse.chemin, &fse.avant);
  dre.present = plat::lireFichier(dre.chemin, &dre.avant);
  const std::string cheminHif = CheminDescripteur(dossier, numero, SorteHistorique::Facture);
  std::string octetsHif;
  if (numero.empty() || (!fse.present && !dre.present) || !plat::lireFichier(cheminHif, &octetsHif))
    return refuser(kMessagePasDeSelection);
  plat::DocumentProfil d = plat::DocumentProfil::analyser(octetsHif);
  const std::string* type = d.valeur(numero, "Type");
  if (!type || type->empty() || (*type)[0] != 'D') return refuser(kMessageTypeIncorrect);
  const std::string* numPS = d.valeur(numero, "NumPS");
  if (!numPS || *numPS != ps.numPS) return refuser(kMessageAutrePS);

  // The securing zone.
  TamponSsv zone = NouveauTampon(
      std::max<std::size_t>(131072, fse.avant.size() + dre.avant.size() + 4 * kMargeTampon));
  bool zoneOk = true;
  auto ajouter = [&](uint16_t groupe, std::string_view cle, std::string_view fichier) {
    const std::size_t pos = zone.octets.size();
    zoneOk = zoneOk && CreerGroupe(zone, groupe, 2) == Edition::Faite &&
             DefinirChampA(zone, pos, 1, cle) == Edition::Faite &&
             DefinirChampA(zone, pos, 2, fichier) == Edition::Faite;
  };
  const std::string* regroupFSE = d.valeur(numero, "RegroupFSE");
  const std::string* regroupDRE = d.valeur(numero, "RegroupDRE");
  if (fse.present) ajouter(151, regroupFSE ? *regroupFSE : std::string(), fse.avant);
  if (dre.present) ajouter(161, regroupDRE ? *regroupDRE : std::string(), dre.avant);
  Tracer(plat::formater(lots ? "DLG Sécuriser Facture batch (cas %u) = %X  (taille = %u)"_w.data()
                             : "DLG Sécuriser Facture (cas %u) = %X  (taille = %u)"_w.data(),
                        0u, zoneOk ? 0u : 1u, static_cast<unsigned>(zone.octets.size())));
  if (!zoneOk) {
    *motif = Motif{std::string(kStatutSecurisationImpossible), "Erreur allocation zone FSE/DRE",
                   "Fonction Sesam", 0};
    return Issue::Refusee;
  }

  // The library, the code asked again while the card refuses it.
  const RessourcesLecteurs res = LireRessourcesLecteurs();
  std::string sortie;
  uint16_t rc = 0;
  for (;;) {
    Tracer("\nRessource PS: " + res.ps);
    Tracer("\nRessource Lecteur: " + res.lecteur);
    Tracer("\nCode porteur : " + std::string(code->valeur().empty() ? "" : kMasque));
    Tracer(plat::chaine("\nNuméro de logique de situation: "_w) + std::to_string(ps.situation));
    Tracer(plat::chaine("\nNuméro de facturation: "_w) + ps.numero);
    sortie.clear();
    rc = AppelSecuriserFacture(res.ps, res.lecteur, code->valeur(), ps.situation, ps.numero,
                               zone.octets, &sortie);
    Tracer(plat::formater("Sécuriser Facture = %X  (taille = %u)"_w.data(),
                          static_cast<unsigned>(rc), static_cast<unsigned>(sortie.size())));
    // The same code serves the next invoice of a batch; it is wiped at its end.
    if (rc != kSsvCodePorteurFaux || !demander) break;
    code->effacer();
    if (!RedemanderCode(code)) break;
  }
  if (rc != 0) {
    *motif = Motif{std::string(kStatutErreurSecurisation), {}, {}, rc};
    return CodeDeLaFacture(rc) ? Issue::Refusee : Issue::Arret;
  }
  AfficherStatut(kStatutSecuriseeOK);

  // The sealed files and the descriptor, between the marker's set and removal.
  auto ecritureImpossible = [&](const std::string& detail) {
    EcrireJournal("Sécurisation non écrite"_w, numero, detail);
    *motif = Motif{std::string(kStatutEcritureFSEImpossible),
                   std::string(kMessageEcritureFSEImpossible), std::string(kTitreErreurSysteme), 0};
    return Issue::Arret;
  };
  std::string_view v;
  if (fse.present) {
    if (LireDonneesChamp(sortie, kGroupeSortieFSE, 1, 2, &v) != 1)
      return refuser(kMessageTypeIncorrect);
    fse.apres = std::string(v);
  }
  if (dre.present) {
    if (LireDonneesChamp(sortie, kGroupeSortieDRE, 1, 2, &v) != 1)
      return refuser(kMessageTypeIncorrect);
    dre.apres = std::string(v);
  }
  std::string e;
  std::vector<std::pair<std::string_view, std::string>> cles;
  if (fse.present) {
    cles.emplace_back("RegroupFSE", Champ(sortie, 150, 1, 1).substr(0, kRegroupFSEMax));
    cles.emplace_back("SHA256FSE", EmpreinteSha256(fse.apres));
  }
  if (dre.present) {
    cles.emplace_back("RegroupDRE", Champ(sortie, 160, 1, 1).substr(0, kRegroupDREMax));
    cles.emplace_back("SHA256DRE", EmpreinteSha256(dre.apres));
  }
  cles.emplace_back("Type", "SESAM");
  for (const auto& [cle, valeur] : cles)
    if (!d.ecrire(numero, cle, valeur, &e)) return ecritureImpossible(e);

  if (!EcrireCle(kNumeroFSEEnCours.section, kNumeroFSEEnCours.cle, numero))
    return ecritureImpossible(plat::chaine("Numéro_FSE_encours non écrit"_w));
  // A file replaced before a failure is put back: the descriptor keeps
  // describing the files. The marker stays only if that fails too.
  plat::TransactionFichiers tx([](const std::string& chemin, const std::string& e2) {
    EcrireJournal("Fichier non rétabli"_w, chemin, e2);
  });
  auto defaire = [&] {
    if (tx.annuler()) (void)EcrireCleSignalee(kNumeroFSEEnCours.section, kNumeroFSEEnCours.cle, {});
  };
  for (FichierStocke* f : {&fse, &dre}) {
    if (!f->present) continue;
    if (!tx.remplacer(f->chemin, f->avant, true, f->apres, &e)) {
      defaire();
      return ecritureImpossible(f->chemin + " : " + e);
    }
    Tracer(
        plat::chaine(f == &fse ? "\n\nRemplacement de la FSE: " : "\n\nRemplacement de la DRE: ") +
        f->chemin);
  }
  if (!plat::remplacerFichier(cheminHif, d.serialiser(), &e)) {
    defaire();
    return ecritureImpossible(cheminHif + " : " + e);
  }
  tx.valider();
  (void)CacheRemplacer(dossier, numero, EntreeDuDossier(dossier, numero, SorteHistorique::Facture));
  (void)EcrireCleSignalee(kNumeroFSEEnCours.section, kNumeroFSEEnCours.cle, {});
  EcrireJournal("Sécurisation de la facture"_w, numero);
  return Issue::Securisee;
}

// Commands 65 and 66 need a real CPS read. False when refused (reported).
bool CartesPourSecuriser(Professionnel* ps) {
  if (!ImageCpsPresente()) {
    AfficherStatut("Il faut avoir lu la carte PS");
    Erreur(kMessageCpsNonLue, kTitreSecurisation);
    return false;
  }
  if (!g_cartes.cpsDeCarte || !ProfessionnelCourant(ps)) {
    AfficherStatut(kStatutDeuxCartes);
    Erreur(kMessageCpsReelle, kTitreSecurisation);
    return false;
  }
  return true;
}

// An interrupted securing is told; the user decides. False to stop.
bool ContinuerApresIncident() {
  const std::string enCours = Lire(kNumeroFSEEnCours);
  if (enCours.empty()) return true;
  std::string texte = plat::chaine("Détection d'un incident"_w) + " :\n>> La facture " + enCours +
                      plat::chaine(
                          " a été potentiellement endommagée par une interruption intempestive "_w
                          "du traitement de sécurisation des factures."_w) +
                      plat::chaine("\n\nVoulez-vous continuer la sécurisation actuelle ?"_w);
  bool oui = false;
  (void)PoserQuestion(texte, kTitreAnomalieSecurisation,
                      plat::MB_YESNO | plat::MB_ICONQUESTION | kStyleBouton2ParDefaut, !Appelant(),
                      &oui);
  if (!oui) {
    // Nothing was secured: the result must not say otherwise.
    AfficherStatut(kStatutSecurisationImpossible);
    Erreur(plat::chaine("Sécurisation non effectuée : la facture "_w) + enCours +
               plat::chaine(" est potentiellement endommagée"_w),
           kTitreAnomalieSecurisation);
    return false;
  }
  // The user goes on knowingly: the marker has been heard.
  (void)EcrireCleSignalee(kNumeroFSEEnCours.section, kNumeroFSEEnCours.cle, {});
  return true;
}

void Signaler(const Motif& m) {
  AfficherStatut(m.statut);
  if (m.code != 0)
    SignalerErreurSesam(IdBibliotheque::Ssv, m.code);
  else
    Erreur(m.message, m.titre);
}

// What securing one invoice or every pending one starts with: the launch
// code taken, the cards checked, the folder locked, an interrupted securing
// answered. False when one of them stops the command (it has said why).
bool DebuterSecurisation(CodePorteur* code, Professionnel* ps, VerrouDossier* verrou,
                         std::string* dossier) {
  RetenirCodeLancement();
  code->prendre(&g_codeLancement);
  if (!CartesPourSecuriser(ps)) return false;
  AfficherStatut(kStatutSecurisation);
  *dossier = RepertoireTravail("FSE");
  std::string err;
  if (!verrou->prendre(*dossier, &err)) {
    AfficherStatut(kStatutSecurisationImpossible);
    Erreur(err, kTitreErreurSysteme);
    return false;
  }
  return ContinuerApresIncident();
}

}  // namespace

Unite TravailSecuriser(plat::HWND, int) {
  CodePorteur code;
  Professionnel ps;
  VerrouDossier verrou;
  std::string dossier;
  if (!DebuterSecurisation(&code, &ps, &verrou, &dossier)) return Unite::Fini;
  Motif motif;
  if (SecuriserUne(dossier, g_selection, ps, &code, true, false, &motif) != Issue::Securisee)
    Signaler(motif);
  return Unite::Fini;
}

Unite TravailSecuriserLots(plat::HWND, int) {
  CodePorteur code;
  Professionnel ps;
  VerrouDossier verrou;
  std::string dossier;
  if (!DebuterSecurisation(&code, &ps, &verrou, &dossier)) return Unite::Fini;
  const std::vector<std::string> enAttente = FacturesASecuriser(dossier, ps.numPS);
  // Every invoice left unsecured is named: none is skipped in silence.
  std::vector<std::pair<std::string, Motif>> echecs;
  std::optional<Motif> arret;
  for (std::size_t i = 0; i < enAttente.size(); ++i) {
    Motif motif;
    if (arret) {
      echecs.emplace_back(enAttente[i], *arret);
      continue;
    }
    Issue issue = SecuriserUne(dossier, enAttente[i], ps, &code, false, true, &motif);
    if (issue == Issue::Securisee) continue;
    if (motif.code != 0 && motif.message.empty())
      motif.message = TexteCodeSesam(IdBibliotheque::Ssv, motif.code);
    echecs.emplace_back(enAttente[i], motif);
    if (issue == Issue::Arret) arret = motif;
  }
  code.effacer();
  if (echecs.empty()) return Unite::Fini;
  std::string liste;
  for (const auto& [numero, m] : echecs) {
    EcrireJournal("Facture non sécurisée"_w, numero, m.message);
    (void)EnregistrerSignalement(numero + " : " + m.message, kTitreErreurSecurisation,
                                 plat::MB_OK | plat::MB_ICONWARNING, false);
    if (!liste.empty()) liste += ' ';
    liste += numero;
  }
  AfficherStatut(echecs.front().second.statut);
  Erreur(plat::formater("%zu facture(s) non sécurisée(s) sur %zu : "_w.data(), echecs.size(),
                        enAttente.size()) +
             liste,
         kTitreErreurSecurisation);
  return Unite::Fini;
}

}  // namespace qv
