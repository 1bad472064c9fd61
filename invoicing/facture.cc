// facture.cc - the invoice in progress and its creation.
#include "invoicing/facture.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "cards/droits.h"
#include "cards/image_vitale.h"
#include "cards/images.h"
#include "cards/insc.h"
#include "cards/praticien.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/validation.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "invoicing/compteur.h"
#include "invoicing/index_dossiers.h"
#include "invoicing/regles.h"
#include "invoicing/verrou.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/ui.h"
#include "sesam/groupes.h"

namespace qv {

EtatFacture g_facture;

void ReinitialiserFacture() {
  g_facture = EtatFacture{};
}

bool FacturePresente() {
  return !g_facture.tampon.octets.empty();
}

bool FactureFermee() {
  return GroupeExiste(g_facture.tampon.octets, kGroupeCloture, 1) == 1;
}

int NombreActes() {
  int n = 0;
  while (GroupeExiste(g_facture.tampon.octets, kGroupeActe, n + 1)) ++n;
  return n;
}

ContexteAMC LireContexteAMC(int rang, std::string_view droits, bool tiersPayantAMC) {
  ContexteAMC c;
  if (droits.empty() || rang < 1 || Droits_NombreBeneficiaires(droits) < rang) return c;
  (void)Droits_ChampServiceAMC(rang, droits, 5, &c.typeContrat);
  c.organisme = Droits_IdentifiantAMC(rang, droits);
  c.gestionSeparee = Droits_TypeGestion(rang, droits) == 'S';
  if (c.gestionSeparee) (void)Droits_ChampAMCSeparee(rang, droits, 2, &c.contexteConventionnel);
  if (tiersPayantAMC) c.operateur = c.organisme;
  return c;
}

std::string_view GenreFactureAMC(const ContexteAMC& amc, bool tiersPayantAMC) {
  return tiersPayantAMC && amc.gestionSeparee ? "2" : "F";
}

int ChiffreTiersPayant(bool partieObligatoire, bool partieComplementaire) {
  int chiffre = partieObligatoire ? 2 : 1;
  return partieComplementaire ? 5 - chiffre : chiffre;
}

namespace {

void Refuser(Refus* r, std::string_view message,
             std::string_view titre = kTitreDefinitionInterrompue,
             std::string_view statut = kStatutErreurCreation) {
  r->code = kCodeRefusActes;
  r->message = std::string(message);
  r->titre = std::string(titre);
  r->statut = std::string(statut);
}

// Field |n| of occurrence |occ| of |ident| in |t| as text ("" when absent).
std::string Champ(std::string_view t, uint16_t ident, int occ, int n) {
  std::string_view v;
  if (!LireDonneesChamp(t, ident, occ, n, &v)) return {};
  return std::string(v);
}

// Builds the header in a buffer of its own, remembering the first edit
// refused for want of room.
class Entete {
 public:
  explicit Entete(TamponSsv* t) : t_(t) {}
  void groupe(uint16_t ident, int champs) {
    if (ok_) ok_ = CreerGroupe(*t_, ident, champs) == Edition::Faite;
  }
  void champ(uint16_t ident, int n, std::string_view valeur, int occ = 1) {
    if (ok_ && !valeur.empty()) ok_ = DefinirChamp(*t_, ident, occ, n, valeur) == Edition::Faite;
  }
  void groupeAvec(uint16_t ident, int champs, std::initializer_list<std::string_view> valeurs) {
    groupe(ident, champs);
    int occ = 0;
    while (GroupeExiste(t_->octets, ident, occ + 1)) ++occ;
    int n = 1;
    for (std::string_view v : valeurs) champ(ident, n++, v, occ);
  }
  bool ok() const { return ok_; }

 private:
  TamponSsv* t_;
  bool ok_ = true;
};

// A yes/no key of section |section| of |fichier| under either of two names.
OuiNonEchange OuiNonDeuxCles(std::string_view fichier, std::string_view section,
                             std::string_view cle, std::string_view autre) {
  if (ChercherCleEchange(fichier, section, cle))
    return LireOuiNonEchange(fichier, section, cle, false);
  return LireOuiNonEchange(fichier, section, autre, false);
}

// The specialty code as a number; -1 when it is not one.
int NumeroSpecialite(std::string_view specialite) {
  if (specialite.empty() || specialite.size() > 3 || !plat::queDesChiffres(specialite)) return -1;
  return std::stoi(std::string(specialite));
}

bool Parmi(int v, std::initializer_list<std::pair<int, int>> plages) {
  for (auto [de, a] : plages)
    if (v >= de && v <= a) return true;
  return false;
}

// The medical specialties, which the reader-terminal mode does not bill.
bool SpecialiteMedicale(int s) {
  return Parmi(s, {{1, 23}, {31, 38}, {41, 49}, {53, 54}, {69, 80}});
}

// The specialties whose acts are billed on a prescription.
bool SpecialiteSurPrescription(int s) {
  return Parmi(s, {{24, 30}, {39, 40}, {50, 51}, {60, 68}});
}

// The specialties whose invoice carries the date care started.
bool SpecialiteDebutSoins(int s) {
  return s == 18 || s == 19 || s == 36;
}

std::string DateHeureFacture() {
  plat::DateHeure h = plat::horloge().maintenant();
  char hms[16];
  std::snprintf(hms, sizeof hms, "%02d%02d%02d", h.heure % 24, h.minute % 60, h.seconde % 60);
  return DateDuJour() + hms;
}

// "JJ/MM/AAAA" or "JJ/MM/AA" -> "AAAAMMJJ"; "" when it is not a real date.
std::string DateFichier(std::string_view jjmmaaaa) {
  long d = 0;
  if (!LireDateUtilisateur(jjmmaaaa, &d) || !DateReelle(d)) return {};
  return std::to_string(d);
}

// The card's serial number is in the opposition list of the tables.
bool CarteEnOpposition() {
  std::string serie = LireCleNommee("Médico_administratif"_w, "Numéro_série"_w, 13);
  if (serie.empty()) return false;
  std::string liste = CheminTravail("Tables", kFichierOppositions);
  return plat::existeFichier(liste) && !LireCleNommee(kSectionOppositions, serie, 2, liste).empty();
}

// The forcing answer to rule |code|, as the rules engine reads it; asked
// when neither the settings nor the act file settle it and someone can answer.
bool RegleForcee(uint16_t code, std::string_view message, std::string_view source,
                 const QuestionFacture& demander) {
  const std::string reponse = ReponseForcage(code, source);
  if (g_interaction.interactEnCours || reponse == "O" || reponse == "N" || !demander)
    return reponse == "O";
  return demander(plat::chaine(message) + "\n" + std::string(kQuestionForcage),
                  plat::chaine(kTitreForcage) + " (sur erreur " + CleForcage(code) + ")", false);
}

// The identity keys of act list |source| against the professional's key
// |internePS| and the patient read. True when nothing refuses.
bool VerifierIdentites(std::string_view source, const std::string& internePS, Refus* refus) {
  auto refuser = [&](std::string_view message, const std::string& flux,
                     const std::string& interne) {
    Refuser(refus,
            plat::chaine(message) + "\nValeur en flux : " + flux + "\nValeur interne : " + interne);
    return false;
  };
  for (std::string_view section : {kSectionPrestation, std::string_view("Facture")}) {
    auto v = ChercherCleEchange(source, section, "Clé_praticien"_w);
    if (v && !v->empty() && *v != internePS) return refuser(kMessageIdentPraticien, *v, internePS);
    auto p = ChercherCleEchange(source, section, "Clé_patient"_w);
    if (p && !p->empty() && !g_vitale.clePatient.empty() && *p != g_vitale.clePatient)
      return refuser(kMessageIdentPatient, *p, g_vitale.clePatient);
    // The calculated identifier, when the card gives one to compare with.
    auto insc = ChercherCleEchange(source, section, "Clé_patient_INSC"_w);
    std::string interneINSC;
    if (insc && !insc->empty() &&
        LireINSCPatient(g_cartes.droitsVitale.octets, kChiffresINSC + 1, &interneINSC) > 0 &&
        *insc != interneINSC)
      return refuser(kMessageIdentPatient, *insc, interneINSC);
  }
  return true;
}

// The first free number after the counter of |dossierFactures|, read under
// the folder lock (none when the folder does not exist yet: no invoice).
bool TirerNumero(const std::string& dossierFactures, int64_t* numero, Refus* refus) {
  VerrouDossier verrou;
  std::string err;
  if (plat::existeDossier(dossierFactures) && !verrou.prendre(dossierFactures, &err)) {
    Refuser(refus, err);
    return false;
  }
  int64_t dernier = 0;
  if (!LireCompteur(dossierFactures, &dernier, &err)) {
    Refuser(refus, err.empty() ? std::string(kMessageErreurCompteur) : err);
    return false;
  }
  if (!NumeroLibre(dossierFactures, dernier, LireBornesCompteur(), numero, &err)) {
    Refuser(refus, kMessageErreurNumero);
    return false;
  }
  return true;
}

// The birth date as the invoice carries it (group 1130 field 4): eight
// digits at least, "0000" added to a shorter one.
std::string NaissanceFacture(std::string naissance) {
  if (naissance.size() < 8) naissance += "0000";
  return naissance;
}

// What tells two beneficiaries of one card apart.
struct Identite {
  std::string nom, prenom, naissance, rang, immatriculation;
};

std::string Decrire(const Identite& i) {
  std::string date = i.naissance.substr(0, 8);
  if (date.size() == 8 && plat::queDesChiffres(date))
    date = date.substr(6, 2) + "/" + date.substr(4, 2) + "/" + date.substr(0, 4);
  return i.nom + " " + i.prenom + plat::chaine(", né(e) le "_w) + date + ", rang " + i.rang +
         ", immatriculation " + i.immatriculation;
}

}  // namespace

bool VerifierCartes(std::string_view typeFSE, Refus* refus) {
  char type = typeFSE.empty() ? 'S' : typeFSE[0];
  std::string_view message;
  if (!ImageCpsPresente())
    message = kMessageCpsNonLue;
  else if (!ImagesVitalePresentes())
    message = kMessageVitaleNonLue;
  else if ((type == 'S' || type == 'G' || type == 'M') && !g_cartes.cpsDeCarte)
    message = kMessageCpsReelle;
  else if ((type == 'S' || type == 'D') && !g_cartes.vitaleDeCarte)
    message = kMessageVitaleReelle;
  if (message.empty()) return true;
  Refuser(refus, message, kTitreSaisieActes, kStatutDeuxCartes);
  return false;
}

bool VerifierIdentitesActes(std::string_view source, Refus* refus) {
  *refus = Refus{};
  CarteCps carte;
  if (!LireCarteCps(g_cartes.cps.octets, &carte) || carte.situations.empty()) {
    Refuser(refus, kMessageCpsNonLue, kTitreSaisieActes, kStatutDeuxCartes);
    return false;
  }
  int rang = Lire(kPSSituation);
  if (rang < 1 || rang > static_cast<int>(carte.situations.size())) rang = 1;
  return VerifierIdentites(
      source, ClePraticien(carte, carte.situations[static_cast<std::size_t>(rang - 1)]), refus);
}

bool MemeBeneficiaire(std::string_view facture, std::string* ecart) {
  // The beneficiary in force on the card, chosen as the invoice's was.
  std::string_view cv = g_cartes.carteVitale.octets;
  int rangBenef = Lire(kBeneficiaireRang);
  if (rangBenef < 1 || !GroupeExiste(cv, kGroupeCarteBeneficiaire, rangBenef)) rangBenef = 1;
  int rangAssure = GroupeExiste(cv, kGroupeCarteAssure, 2) ? rangBenef : 1;
  const Identite lue{
      Champ(facture, kGroupeBeneficiaire, 1, 3), g_facture.prenom,
      Champ(facture, kGroupeBeneficiaire, 1, 4), Champ(facture, kGroupeBeneficiaire, 1, 5),
      Champ(facture, kGroupeBeneficiaire, 1, 1) + " " + Champ(facture, kGroupeBeneficiaire, 1, 2)};
  // A card that gives the century as "11" is read with the century put back
  // (Correction_date_naissance); the rights re-read at the reference date
  // keep the card's form.
  std::string naissance = NaissanceFacture(Champ(cv, 5, rangBenef, 5));
  const std::string qualite = Champ(cv, 5, rangBenef, 7);
  if (naissance != lue.naissance && naissance.rfind("11", 0) == 0 && !qualite.empty() &&
      qualite.size() <= 2 && plat::queDesChiffres(qualite))
    naissance = CorrigerSiecle(naissance, std::stoi(qualite), DateDuJour());
  const Identite carte{Champ(cv, 5, rangBenef, 1), Champ(cv, 5, rangBenef, 3), naissance,
                       Champ(cv, 5, rangBenef, 6),
                       Champ(cv, 4, rangAssure, 2) + " " + Champ(cv, 4, rangAssure, 3)};
  const bool memesNoms = lue.nom == carte.nom && lue.prenom == carte.prenom;
  if (memesNoms && lue.naissance == carte.naissance && lue.rang == carte.rang &&
      lue.immatriculation == carte.immatriculation)
    return true;
  *ecart = plat::chaine(memesNoms ? "Identité du bénéficiaire incohérente"_w
                                  : "Noms spécifiés incohérents"_w) +
           "\nFacture en cours : " + Decrire(lue) + "\nCarte Vitale lue : " + Decrire(carte) +
           plat::chaine(
               "\nRelire la carte du bénéficiaire de la facture, ou abandonner la "_w
               "facture (/Z)"_w);
  return false;
}

bool VerifierDossier(std::string_view dossierFactures, std::string_view dossier,
                     std::string_view numero, Refus* refus) {
  if (!dossier.empty()) {
    // Refused now, before anything is secured, rather than by the store.
    std::string pourquoi;
    if (EnregistrementIndex(dossier, NumeroNeufChiffres(1), &pourquoi).empty()) {
      Refuser(refus, plat::chaine(kMessageDossierRefuse) + pourquoi, kTitreDefinitionImpossible);
      return false;
    }
    IndexDossiers index{std::string(dossierFactures)};
    std::string trouve;
    bool present = index.chercherDossier(dossier, &trouve);
    if (index.integriteRompue()) {
      Refuser(refus, kMessageIntegriteIndex, kTitreConfiguration);
      return false;
    }
    // The store writes the record before the descriptor: a record without
    // its descriptor is an invoice that was never stored.
    if (present && plat::existeFichier(std::string(dossierFactures) + "/File" + trouve + ".hif")) {
      Refuser(refus, kMessageDoublonDossier, kTitreDefinitionImpossible);
      return false;
    }
  }
  int64_t n = 0;
  std::string norme;
  if (NumeroNormalise(numero, &norme)) n = std::stoll(norme);
  if (n > 0 && NumeroUtilise(dossierFactures, n)) {
    Refuser(refus, kMessageDoublonNumero, kTitreDefinitionImpossible);
    return false;
  }
  return true;
}

bool ConfirmerNumeroFacture(std::string_view dossierFactures, Refus* refus) {
  *refus = Refus{};
  const std::string dossier(dossierFactures);
  if (!g_facture.numeroTire) {
    std::string norme;
    if (NumeroNormalise(g_facture.numero, &norme) && NumeroUtilise(dossier, std::stoll(norme))) {
      Refuser(refus, kMessageDoublonNumero, kTitreDefinitionImpossible);
      return false;
    }
    return true;
  }
  int64_t numero = 0;
  if (!TirerNumero(dossier, &numero, refus)) return false;
  std::string texte = NumeroNeufChiffres(numero);
  if (texte != g_facture.numero) {
    if (DefinirChamp(g_facture.tampon, kGroupeIdentification, 1, 1, texte) != Edition::Faite) {
      Refuser(refus, kMessageTampon);
      return false;
    }
    Tracer(plat::chaine("\nNuméro de facture pris par un autre poste : "_w) + g_facture.numero +
           " -> " + texte);
    g_facture.numero = texte;
  }
  // Saved before it is used: a formatting that fails never gives it again.
  std::string err;
  if (Lire(kFastLock) && !SauverCompteur(dossier, numero, &err)) {
    EcrireJournalEtendu("Compteur de FSE non sauvé"_w, err);
    Refuser(refus, kMessageErreurCompteur);
    return false;
  }
  return true;
}

namespace {

// What the steps of an invoice's creation learn, in their order.
struct Creation {
  std::string type;          // "Type" of section "FSE"
  std::string source;        // the act file, or the settings file
  bool avecFichier = false;  // the acts come from a caller's file
  ListeActes liste;
  CarteCps carte;
  SituationCps situation;  // in force on the card
  std::string convention, specialite;
  int codeSpecialite = -1;
  std::string numero, recycle;  // nine digits; the recycled one
  bool numeroFourni = false;    // the caller's own, kept as it is
  std::string dossierActe;
  bool aldForcee = false;
  uint16_t groupePrescription = 0;
  std::vector<std::string> prescription;
  // The FSE parameters, from the act list and the form.
  OuiNonEchange amo = OuiNonEchange::Non, amc = OuiNonEchange::Non,
                facturationAMC = OuiNonEchange::Non, serie = OuiNonEchange::Non,
                accident = OuiNonEchange::Non;
  std::string nature, dateLue, numeroLu, cleLue, organismeLu;
  bool dateDonnee = false;
  int drapeaux = 0;
  bool attentat = false;
  int chiffre = 0;  // tiers payant digit
  std::string dateAssurance;
  // The beneficiary and the coverage.
  int rangBenef = 1, rangAssure = 1;
  std::string naissance, regime, caisse, centre, regimeAvantAT, numeroAT;
  std::string couverture, indicateurALD;
};

// Refuser for a step: the refusal, then false.
bool Refuse(Refus* refus, std::string_view message,
            std::string_view titre = kTitreDefinitionInterrompue,
            std::string_view statut = kStatutErreurCreation) {
  Refuser(refus, message, titre, statut);
  return false;
}

bool VerifierCartesEtOpposition(const Creation& c, Refus* refus) {
  if (!VerifierCartes(c.type, refus)) return false;
  if ((c.type.empty() || c.type == "S" || c.type == "D") && CarteEnOpposition())
    return Refuse(refus, kMessageOpposition, kTitreDefinitionInterrompue, kStatutVitaleRefusee);
  return true;
}

// The act list source: the act file when there is one, else the configuration.
bool LireSource(std::string_view fichierActes, Creation* c, Refus* refus) {
  c->source = (!fichierActes.empty() && plat::existeFichier(fichierActes))
                  ? std::string(fichierActes)
                  : FichierConfig();
  c->avecFichier = c->source != FichierConfig();
  std::string err;
  if (c->avecFichier && !LireListeActes(c->source, &c->liste, &err))
    return Refuse(refus, err, kTitreChampActes);
  return true;
}

// The professional: the situation in force on the card.
bool LireProfessionnel(Creation* c, Refus* refus) {
  if (!LireCarteCps(g_cartes.cps.octets, &c->carte) || c->carte.situations.empty())
    return Refuse(refus, kMessageCpsNonLue, kTitreSaisieActes, kStatutDeuxCartes);
  int rang = Lire(kPSSituation);
  if (rang < 1 || rang > static_cast<int>(c->carte.situations.size())) rang = 1;
  c->situation = c->carte.situations[static_cast<std::size_t>(rang - 1)];
  const SituationCps& s = c->situation;
  c->convention = Lire(kPSCodeConvention);
  if (c->convention.empty()) c->convention = s.champ(kChampConvention);
  c->specialite = Lire(kPSCodeSpecialite);
  if (c->specialite.empty()) c->specialite = s.champ(kChampSpecialite);
  if (c->convention.empty() || c->convention == "9" || c->specialite.empty() ||
      c->specialite == "99")
    return Refuse(refus, kMessageNonParametre);
  // Desynchronised invoices are signed later: the card must be allowed to
  // bill on its own.
  if (c->type == "D" && s.champ(kChampHabilitationFacture) == "0")
    return Refuse(refus, kMessageNonHabilitee);
  c->codeSpecialite = NumeroSpecialite(c->specialite);
  return true;
}

// The number: the first free one after the counter, or the caller's. The
// counter is read under the folder lock, where every save of it is made;
// the number drawn is only the likely one until formatting confirms it.
bool ChoisirNumero(Creation* c, Refus* refus) {
  const std::string dossierFactures = RepertoireTravail("FSE");
  int64_t numero = 0;
  if (!TirerNumero(dossierFactures, &numero, refus)) return false;
  c->numero = NumeroNeufChiffres(numero);
  for (auto [section, cle] : {std::pair<std::string_view, std::string_view>{"Facture", "Numero"},
                              {"Recyclage", "Facture"}}) {
    if (!c->avecFichier) break;
    std::string v = LireCleEchange(c->source, section, cle);
    std::string norme;
    if (v.empty() || v.find_first_not_of('0') == std::string::npos) continue;
    if (!NumeroNormalise(v, &norme)) return Refuse(refus, kMessageErreurNumero);
    c->numero = norme;
    c->numeroFourni = true;
    if (section == "Recyclage") c->recycle = norme;
  }
  if (c->avecFichier) c->dossierActe = LireCleEchange(c->source, kSectionPrestation, "Dossier");
  if (!VerifierDossier(dossierFactures, c->dossierActe, c->numero, refus)) return false;
  // Identity checks against the act list.
  return !c->avecFichier ||
         VerifierIdentites(c->source, ClePraticien(c->carte, c->situation), refus);
}

// Patient statuses the caller forces, and the prescription: the date care
// started for some specialties; the prescriber (the professional by
// default) and date when the caller gives a prescription, which some
// specialties cannot bill without.
bool LirePrescription(Creation* c, Refus* refus) {
  if (c->avecFichier) {
    OuiNonEchange f = LireOuiNonEchange(c->source, "Assurance", "Forçage_ALD"_w, false);
    if (f == OuiNonEchange::Invalide) return Refuse(refus, kMessageForcageALD, kTitreChampActes);
    c->aldForcee = f == OuiNonEchange::Oui;
  }
  if (c->type == "T" && c->codeSpecialite != 21 && SpecialiteMedicale(c->codeSpecialite))
    return Refuse(refus, kMessageSpecialiteMode);

  const SituationCps& s = c->situation;
  std::string lue = LireDateEchange(c->source, "Prescription", "Date");
  std::string date = DateFichier(lue);
  if (SpecialiteDebutSoins(c->codeSpecialite)) {
    c->groupePrescription = kGroupeDebutSoins;
    c->prescription = {date.empty() ? DateDuJour() : date};
  } else if (SpecialiteSurPrescription(c->codeSpecialite) || !lue.empty()) {
    if (date.empty()) return Refuse(refus, kMessagePrescription);
    c->groupePrescription = kGroupePrescription;
    c->prescription = {
        LireCleEchange(c->source, "Prescription", "Numero", s.champ(kChampNumero)),
        LireCleEchange(c->source, "Prescription", "Cle", s.champ(kChampCle)), date,
        LireCleEchange(c->source, "Prescription", "Code_spécialité"_w, c->specialite),
        LireCleEchange(c->source, "Prescription", "Origine")};
  }
  return true;
}

// The FSE parameters from the act list: tiers payant and the nature of
// insurance.
bool LireParametresFSE(Creation* c, Refus* refus) {
  const std::string& source = c->source;
  c->amo = OuiNonDeuxCles(source, "Remboursement", "Tiers_payant_partie_obligatoire", "TP_AMO");
  if (c->amo == OuiNonEchange::Invalide)
    return Refuse(refus, "Erreur de saisie TP AMO", kTitreParametresFSE);
  c->amc =
      OuiNonDeuxCles(source, "Remboursement", "Tiers_payant_partie_complémentaire"_w, "TP_AMC");
  if (c->amc == OuiNonEchange::Invalide)
    return Refuse(refus, "Erreur de saisie TP AMC", kTitreParametresFSE);
  c->facturationAMC = LireOuiNonEchange(source, "Remboursement", "AMC", false);
  if (c->facturationAMC == OuiNonEchange::Invalide)
    return Refuse(refus, "Erreur de saisie AMC", kTitreParametresFSE);
  c->serie = LireOuiNonEchange(source, "Remboursement", "Actes_série"_w, false);
  if (c->serie == OuiNonEchange::Invalide)
    return Refuse(refus, "Erreur de saisie Acte(s) en série"_w, kTitreParametresFSE);
  c->accident = LireOuiNonEchange(source, "Assurance", "Accident", false);
  if (c->accident == OuiNonEchange::Invalide)
    return Refuse(refus, "Erreur de saisie Accident", kTitreParametresFSE);
  c->nature = LireCleEchange(source, "Assurance", "Nature", "10");
  c->dateLue = LireDateEchange(source, "Assurance", "Date");
  c->dateDonnee = ChercherCleEchange(source, "Assurance", "Date").has_value();
  c->numeroLu = LireCleEchange(source, "Assurance", "Numero");
  c->cleLue = LireCleEchange(source, "Assurance", "Cle");
  c->organismeLu = LireCleEchange(source, "Assurance", "Organisme");
  return true;
}

// The user at the desk confirms or changes what the list says.
bool ConfirmerParFormulaire(const FormulaireFSE& formulaire, Creation* c, Refus* refus) {
  auto oui = [](OuiNonEchange v) { return v == OuiNonEchange::Oui; };
  ParametresFSE p;
  p.nature = c->nature == "22" ? "10" : c->nature;
  p.soinsGratuits = c->nature == "22";
  p.date = c->dateLue;
  p.numeroAT = c->numeroLu;
  p.cleAT = c->cleLue;
  p.organismeAT = c->organismeLu;
  p.accident = oui(c->accident);
  p.tpAMO = oui(c->amo);
  p.tpAMC = oui(c->amc);
  p.facturationAMC = oui(c->facturationAMC);
  p.serie = oui(c->serie);
  if (!formulaire(&p)) {
    *refus = Refus{kCodeRefusActes, {}, {}, {}, true};
    return false;
  }
  auto valeur = [](bool b) { return b ? OuiNonEchange::Oui : OuiNonEchange::Non; };
  c->amo = valeur(p.tpAMO);
  c->amc = valeur(p.tpAMC);
  c->facturationAMC = valeur(p.facturationAMC);
  c->attentat = p.attentat;
  c->serie = valeur(p.serie);
  c->accident = valeur(p.accident);
  c->nature = p.nature;
  // Free medical care is a sickness invoice under its own coverage.
  if (p.soinsGratuits && (c->nature == "10" || c->nature == "13")) c->nature = "22";
  c->dateLue = p.date;
  c->dateDonnee = !p.date.empty();
  c->numeroLu = p.numeroAT;
  c->cleLue = p.cleAT;
  c->organismeLu = p.organismeAT;
  c->drapeaux = (p.cmu ? kDrapeauCMU : 0) | (p.sncf ? kDrapeauSNCF : 0) |
                (p.attentat ? kDrapeauAttentat : 0) | (p.soinsGratuits ? kDrapeauSoinsGratuits : 0);
  if (c->nature == "41" && !c->dateLue.empty() && DateFichier(c->dateLue).empty())
    return Refuse(refus, "Erreur de saisie Date AT", kTitreParametresFSE);
  return true;
}

// The date a maternity or a work accident needs.
bool VerifierDateAssurance(Creation* c, Refus* refus) {
  c->chiffre = ChiffreTiersPayant(c->amo == OuiNonEchange::Oui, c->amc == OuiNonEchange::Oui);
  c->dateAssurance = DateFichier(c->dateLue);
  if (c->nature == "30" && c->dateAssurance.empty())
    return Refuse(refus,
                  c->dateDonnee ? "Date d'événement maternité incorrecte"_w
                                : "Date d'événement maternité non spécifiée"_w,
                  kTitreMaternite);
  if (c->nature == "41" && c->dateAssurance.empty())
    return Refuse(refus,
                  c->dateDonnee ? "Date d'accident du travail incorrecte"_w
                                : "Date d'accident du travail non spécifiée"_w,
                  kTitreAT);
  return true;
}

// The beneficiary: group 5 of the chosen rank, group 4 of that rank when
// there is one per beneficiary, else the first; then a work accident's
// number and the organisation that manages it.
bool LireBeneficiaire(const QuestionFacture& demander, Creation* c, Refus* refus) {
  std::string_view cv = g_cartes.carteVitale.octets;
  c->rangBenef = Lire(kBeneficiaireRang);
  if (c->rangBenef < 1 || !GroupeExiste(cv, kGroupeCarteBeneficiaire, c->rangBenef))
    c->rangBenef = 1;
  c->rangAssure = GroupeExiste(cv, kGroupeCarteAssure, 2) ? c->rangBenef : 1;
  c->naissance = NaissanceFacture(Champ(cv, 5, c->rangBenef, 5));
  c->regime = Champ(cv, 4, c->rangAssure, 4);
  c->caisse = Champ(cv, 4, c->rangAssure, 5);
  c->centre = Champ(cv, 4, c->rangAssure, 6);
  // The coverage code and the long-term illness indicator in force.
  c->couverture = Champ(cv, 5, c->rangBenef, 9);
  c->indicateurALD = Champ(cv, 5, c->rangBenef, 10);
  if (c->nature != "41") return true;

  const std::string& numeroLu = c->numeroLu;
  const std::string& cle = c->cleLue;
  if (!numeroLu.empty() && c->regime != "01")
    return Refuse(refus, kMessageATHorsRegime, kTitreNumeroAT);
  if (!numeroLu.empty() && (numeroLu.size() > 9 || !plat::queDesChiffres(numeroLu)))
    return Refuse(refus, "Erreur de saisie Numéro AT"_w, kTitreParametresFSE);
  if (!cle.empty() && (cle.size() != 1 || !plat::queDesChiffres(cle)))
    return Refuse(refus, "Erreur de saisie Clé numéro AT"_w, kTitreParametresFSE);
  c->numeroAT = numeroLu + cle;
  // An accident managed by another organisation is covered by it.
  const std::string& organismeAT = c->organismeLu;
  if (!organismeAT.empty() && (organismeAT.size() != 9 || !plat::queDesChiffres(organismeAT)))
    return Refuse(refus, "Erreur de saisie Organisme AT", kTitreParametresFSE);
  // The number comes from the sheet the patient presents: without it the
  // user confirms that the invoice goes on as a work accident.
  if (!numeroLu.empty()) {
    c->drapeaux |= kDrapeauFeuilletAT;
  } else if (demander && !demander(kQuestionSansFeuilletAT, "Avertissement", true)) {
    *refus = Refus{kCodeRefusActes, {}, {}, {}, true};
    return false;
  }
  if (!organismeAT.empty()) {
    c->regimeAvantAT = c->regime;
    c->regime = organismeAT.substr(0, 2);
    c->caisse = organismeAT.substr(2, 3);
    c->centre = organismeAT.substr(5, 4);
  }
  return true;
}

// Long-term illness, the railway scheme and AMO rights closed at the
// reference date: questions, warnings and rules to force.
bool VerifierSituationsPatient(const QuestionFacture& demander, Creation* c, Refus* refus) {
  // Long-term illness: the caller says whether the care follows the
  // protocol; the act list's ALD items must agree with the answer.
  bool aldDansListe = false;
  for (const std::string& v : c->liste.items[static_cast<std::size_t>(CleActe::ALD)])
    aldDansListe = aldDansListe || v == "O";
  const bool listeALD = c->liste.presente[static_cast<std::size_t>(CleActe::ALD)];
  const bool silencieux = g_interaction.interactEnCours;
  auto demanderOuDefaut = [&](std::string_view message, std::string_view titre, bool defaut) {
    return demander ? demander(message, titre, defaut) : defaut;
  };
  const std::string& ald = c->indicateurALD;
  if (c->aldForcee || ald == "1" || ald == "2" || ald == "3") {
    if (c->avecFichier && silencieux && !listeALD)
      return Refuse(refus, kMessageSaisieALD, kTitreSaisieALD);
    bool oui = demanderOuDefaut(kQuestionALD, kTitreQuestionALD, aldDansListe);
    if (c->avecFichier && listeALD && oui != aldDansListe)
      return Refuse(refus, oui ? kMessageALDSansActe : kMessageALDIncoherent, kTitreALDPresume);
  } else if (aldDansListe) {
    (void)EnregistrerSignalement(kMessageALDCarte, "Avertissement",
                                 plat::MB_OK | plat::MB_ICONWARNING, !silencieux);
  }

  // A railway-scheme coverage: was the prescription made by one of its doctors?
  if (c->couverture == "0401") {
    bool oui = demanderOuDefaut(kQuestionSNCF, kTitreSituationSpeciale, false);
    c->drapeaux |= (1 << 5) | (oui ? 1 << 4 : 0);
    // A failed write is said in the trace and the journal; the answer stands.
    (void)EcrireCleSignalee("PS", "Agrement_Regime_special", oui ? "O" : "N");
  }

  // AMO rights the card shows closed at the reference date: the patient is
  // told to update the card, and the tiers payant AMO is a rule to force.
  std::string_view droits = g_cartes.droitsVitale.octets;
  if (!droits.empty() && Droits_NombreBeneficiaires(droits) >= c->rangBenef &&
      !Droits_AMO(c->rangBenef, droits, Droits_DateReference())) {
    if (c->amo != OuiNonEchange::Oui) {
      (void)EnregistrerSignalement(kAvertissementDroitsAMO, "Avertissement",
                                   plat::MB_OK | plat::MB_ICONWARNING, !silencieux);
    } else if (!RegleForcee(kRegleDroitsAMOFermes, kMessageDroitsAMO,
                            c->avecFichier ? c->source : "", demander)) {
      std::string m(kMessageDroitsAMO);
      if (silencieux) m += "\n(cette règle peut être forcée)"_w;
      return Refuse(refus, m, kTitreErreurTarification);
    }
  }
  return true;
}

// The header, built in a buffer of its own: nothing is kept on a refusal.
bool ConstruireEntete(Creation* c, TamponSsv* t, ContexteAMC* contexteAMC, bool* avecAMC,
                      Refus* refus) {
  std::string_view cv = g_cartes.carteVitale.octets;
  const SituationCps& s = c->situation;
  Entete e(t);
  e.groupe(kGroupeContexte, 10);
  e.champ(kGroupeContexte, 1, c->accident == OuiNonEchange::Oui ? "1" : "0");
  if (c->drapeaux != 0) e.champ(kGroupeContexte, 2, std::to_string(c->drapeaux));
  e.champ(kGroupeContexte, 3, c->serie == OuiNonEchange::Oui ? "1" : "0");
  e.champ(kGroupeContexte, 4, std::to_string(c->chiffre));
  e.champ(kGroupeContexte, 5, c->regimeAvantAT);
  e.groupeAvec(kGroupeIdentification, 6,
               {c->numero, Lire(kNatureOperation), DateHeureFacture(), c->carte.champPorteur(1),
                c->recycle});
  e.groupeAvec(kGroupeProfessionnel, 14,
               {s.champ(kChampNumero), s.champ(kChampCle), c->carte.nom(), c->carte.prenom(),
                s.champ(kChampModeExercice), c->specialite, c->convention,
                s.champ(kChampZoneTarifaire), s.champ(kChampZoneIK), s.champ(kChampNumeroRP),
                s.champ(kChampCleRP), c->carte.champPorteur(1), s.champ(kChampNumeroSituation)});
  e.groupeAvec(kGroupeBeneficiaire, 9,
               {Champ(cv, 4, c->rangAssure, 2), Champ(cv, 4, c->rangAssure, 3),
                Champ(cv, 5, c->rangBenef, 1), c->naissance, Champ(cv, 5, c->rangBenef, 6),
                Champ(cv, 5, c->rangBenef, 7), c->indicateurALD, c->couverture});
  if (!s.champ(6).empty()) e.groupe(kGroupeRemplacant, 3);
  e.groupe(kGroupeReserveSsv, 7);
  if (c->groupePrescription != 0) {
    e.groupe(c->groupePrescription, 7);
    int n = 1;
    for (const std::string& v : c->prescription) e.champ(c->groupePrescription, n++, v);
  }
  if (c->nature == "22") {
    c->regime = std::string(kCouvertureSoinsGratuits.substr(0, 2));
    c->caisse = std::string(kCouvertureSoinsGratuits.substr(2, 3));
    c->centre = std::string(kCouvertureSoinsGratuits.substr(5, 4));
  }
  e.groupeAvec(kGroupeCouverture, 5, {c->regime, c->caisse, c->centre});
  // The complementary insurance, when the invoice claims its part.
  const bool tiersPayantAMC = c->amc == OuiNonEchange::Oui;
  *avecAMC = tiersPayantAMC || c->facturationAMC == OuiNonEchange::Oui;
  *contexteAMC = LireContexteAMC(c->rangBenef, g_cartes.droitsVitale.octets, tiersPayantAMC);
  if (*avecAMC) {
    e.groupe(kGroupeAMC, 13);
    e.champ(kGroupeAMC, 1, contexteAMC->typeContrat);
    e.champ(kGroupeAMC, 2, contexteAMC->organisme);
    e.champ(kGroupeAMC, 5, contexteAMC->caracteristiques);
    e.groupeAvec(kGroupeReglementAMC, 3,
                 {contexteAMC->operateur, contexteAMC->contexteConventionnel});
  }
  e.groupeAvec(kGroupeTiersPayant, 2, {std::to_string(c->chiffre)});
  if (*avecAMC) e.groupe(kGroupeContexteAMC, 2);
  std::string jour = c->dateAssurance.empty() ? DateDuJour() : c->dateAssurance;
  if (c->nature == "30") {
    e.groupeAvec(kGroupeMaternite, 1, {jour});
  } else if (c->nature == "41") {
    e.groupeAvec(kGroupeAccidentTravail, 3, {jour, c->numeroAT});
  } else if (c->nature == "22") {
    e.groupeAvec(kGroupeSoinsGratuits, 1, {jour});
  } else {
    e.groupeAvec(kGroupeMaladie, 2, {jour});
  }
  return e.ok() || Refuse(refus, kMessageTampon);
}

// The invoice in progress takes the header and what goes with it.
void AdopterFacture(Creation* c, TamponSsv t, const ContexteAMC& contexteAMC, bool avecAMC) {
  g_facture.tampon = std::move(t);
  g_facture.liste = std::move(c->liste);
  g_facture.source = c->avecFichier ? c->source : std::string();
  g_facture.numero = c->numero;
  g_facture.numeroTire = !c->numeroFourni;
  g_facture.chiffreTiersPayant = c->chiffre;
  g_facture.decalage = 0;
  g_facture.attentat = c->attentat;
  g_facture.prenom = Champ(g_cartes.carteVitale.octets, 5, c->rangBenef, 3);
  // The kind of invoice the AMC asks for; a failed write is said in the
  // trace and the journal, and the closing reads the kind in force.
  if (avecAMC)
    (void)EcrireCleSignalee(
        kGenreFacture.section, kGenreFacture.cle,
        std::string(GenreFactureAMC(contexteAMC, c->amc == OuiNonEchange::Oui)));

  // The nature of insurance now lives in the invoice: an act list with acts
  // no longer carries it to the next invoice.
  if (c->avecFichier && !g_facture.liste.items[static_cast<std::size_t>(CleActe::Code)].empty()) {
    for (std::string_view cle : {"Nature", "Accident", "Date", "Numero", "Cle", "Organisme"}) {
      // A failed removal is said in the trace and the journal.
      if (ChercherCleEchange(c->source, "Assurance", cle))
        (void)EcrireCleSignalee("Assurance", cle, std::nullopt, c->source);
    }
  }
  std::string entete = "\nFacture " + c->numero + " du " + DateDuJour();
  if (!c->dossierActe.empty()) entete += " - dossier " + c->dossierActe;
  if (c->chiffre == 2 || c->chiffre == 3) entete += " (TP partie obligatoire)";
  if (c->chiffre == 3 || c->chiffre == 4) entete += " (TP partie complémentaire)"_w;
  Tracer(entete);
}

}  // namespace

int CreerFacture(std::string_view fichierActes, Refus* refus, const QuestionFacture& demander,
                 const FormulaireFSE& formulaire) {
  *refus = Refus{};
  Creation c;
  c.type = Lire(kTypeFacture);
  if (!VerifierCartesEtOpposition(c, refus) || !LireSource(fichierActes, &c, refus) ||
      !LireProfessionnel(&c, refus) || !ChoisirNumero(&c, refus) || !LirePrescription(&c, refus) ||
      !LireParametresFSE(&c, refus) ||
      (formulaire && !ConfirmerParFormulaire(formulaire, &c, refus)) ||
      !VerifierDateAssurance(&c, refus) || !LireBeneficiaire(demander, &c, refus) ||
      !VerifierSituationsPatient(demander, &c, refus))
    return refus->code;
  TamponSsv t = NouveauTampon(kCapaciteTamponFacture);
  ContexteAMC contexteAMC;
  bool avecAMC = false;
  if (!ConstruireEntete(&c, &t, &contexteAMC, &avecAMC, refus)) return refus->code;
  AdopterFacture(&c, std::move(t), contexteAMC, avecAMC);
  return 0;
}

}  // namespace qv
