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
#include "core/dialogs/validation.h"
#include "core/interaction.h"
#include "core/logs/journal.h"
#include "core/logs/trace.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "invoicing/compteur.h"
#include "invoicing/index_dossiers.h"
#include "invoicing/regles.h"
#include "invoicing/verrou.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/ui.h"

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
  if (rangBenef < 1 || !GroupeExiste(cv, 5, rangBenef)) rangBenef = 1;
  int rangAssure = GroupeExiste(cv, 4, 2) ? rangBenef : 1;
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

int CreerFacture(std::string_view fichierActes, Refus* refus, const QuestionFacture& demander,
                 const FormulaireFSE& formulaire) {
  *refus = Refus{};
  const std::string type = Lire(kTypeFacture);
  if (!VerifierCartes(type, refus)) return refus->code;
  if ((type.empty() || type == "S" || type == "D") && CarteEnOpposition()) {
    Refuser(refus, kMessageOpposition, kTitreDefinitionInterrompue, kStatutVitaleRefusee);
    return refus->code;
  }

  // The act list source: the act file when there is one, else the
  // configuration.
  std::string source = (!fichierActes.empty() && plat::existeFichier(fichierActes))
                           ? std::string(fichierActes)
                           : FichierConfig();
  ListeActes liste;
  std::string err;
  if (source != FichierConfig() && !LireListeActes(source, &liste, &err)) {
    Refuser(refus, err, kTitreChampActes);
    return refus->code;
  }

  // The professional: the situation in force on the card.
  CarteCps carte;
  if (!LireCarteCps(g_cartes.cps.octets, &carte) || carte.situations.empty()) {
    Refuser(refus, kMessageCpsNonLue, kTitreSaisieActes, kStatutDeuxCartes);
    return refus->code;
  }
  int rang = Lire(kPSSituation);
  if (rang < 1 || rang > static_cast<int>(carte.situations.size())) rang = 1;
  const SituationCps& s = carte.situations[static_cast<std::size_t>(rang - 1)];
  std::string convention = Lire(kPSCodeConvention);
  if (convention.empty()) convention = s.champ(kChampConvention);
  std::string specialite = Lire(kPSCodeSpecialite);
  if (specialite.empty()) specialite = s.champ(kChampSpecialite);
  if (convention.empty() || convention == "9" || specialite.empty() || specialite == "99") {
    Refuser(refus, kMessageNonParametre);
    return refus->code;
  }
  // Desynchronised invoices are signed later: the card must be allowed to
  // bill on its own.
  if (type == "D" && s.champ(kChampHabilitationFacture) == "0") {
    Refuser(refus, kMessageNonHabilitee);
    return refus->code;
  }
  const int codeSpecialite = NumeroSpecialite(specialite);

  // The number: the first free one after the counter, or the caller's. The
  // counter is read under the folder lock, where every save of it is made;
  // the number drawn is only the likely one until formatting confirms it.
  const std::string dossierFactures = RepertoireTravail("FSE");
  int64_t numero = 0;
  if (!TirerNumero(dossierFactures, &numero, refus)) return refus->code;
  std::string numeroTexte = NumeroNeufChiffres(numero), recycle;
  bool numeroFourni = false;  // the caller's own, kept as it is
  for (auto [section, cle] : {std::pair<std::string_view, std::string_view>{"Facture", "Numero"},
                              {"Recyclage", "Facture"}}) {
    if (source == FichierConfig()) break;
    std::string v = LireCleEchange(source, section, cle);
    std::string norme;
    if (v.empty() || v.find_first_not_of('0') == std::string::npos) continue;
    if (!NumeroNormalise(v, &norme)) {
      Refuser(refus, kMessageErreurNumero);
      return refus->code;
    }
    numeroTexte = norme;
    numeroFourni = true;
    if (section == "Recyclage") recycle = norme;
  }
  std::string dossierActe = source == FichierConfig()
                                ? std::string()
                                : LireCleEchange(source, kSectionPrestation, "Dossier");
  if (!VerifierDossier(dossierFactures, dossierActe, numeroTexte, refus)) return refus->code;

  // Identity checks against the act list.
  if (source != FichierConfig() && !VerifierIdentites(source, ClePraticien(carte, s), refus))
    return refus->code;

  const bool avecFichier = source != FichierConfig();
  // Patient statuses the caller forces.
  bool aldForcee = false;
  if (avecFichier) {
    OuiNonEchange f = LireOuiNonEchange(source, "Assurance", "Forçage_ALD"_w, false);
    if (f == OuiNonEchange::Invalide) {
      Refuser(refus, kMessageForcageALD, kTitreChampActes);
      return refus->code;
    }
    aldForcee = f == OuiNonEchange::Oui;
  }
  if (type == "T" && codeSpecialite != 21 && SpecialiteMedicale(codeSpecialite)) {
    Refuser(refus, kMessageSpecialiteMode);
    return refus->code;
  }

  // The prescription: the date care started for some specialties; the
  // prescriber (the professional by default) and date when the caller gives
  // a prescription, which some specialties cannot bill without.
  uint16_t groupePrescription = 0;
  std::vector<std::string> prescription;
  {
    std::string lue = LireDateEchange(source, "Prescription", "Date");
    std::string date = DateFichier(lue);
    if (SpecialiteDebutSoins(codeSpecialite)) {
      groupePrescription = kGroupeDebutSoins;
      prescription = {date.empty() ? DateDuJour() : date};
    } else if (SpecialiteSurPrescription(codeSpecialite) || !lue.empty()) {
      if (date.empty()) {
        Refuser(refus, kMessagePrescription);
        return refus->code;
      }
      groupePrescription = kGroupePrescription;
      prescription = {LireCleEchange(source, "Prescription", "Numero", s.champ(kChampNumero)),
                      LireCleEchange(source, "Prescription", "Cle", s.champ(kChampCle)), date,
                      LireCleEchange(source, "Prescription", "Code_spécialité"_w, specialite),
                      LireCleEchange(source, "Prescription", "Origine")};
    }
  }

  // The FSE parameters: tiers payant and the nature of insurance.
  OuiNonEchange amo =
      OuiNonDeuxCles(source, "Remboursement", "Tiers_payant_partie_obligatoire", "TP_AMO");
  if (amo == OuiNonEchange::Invalide) {
    Refuser(refus, "Erreur de saisie TP AMO", kTitreParametresFSE);
    return refus->code;
  }
  OuiNonEchange amc =
      OuiNonDeuxCles(source, "Remboursement", "Tiers_payant_partie_complémentaire"_w, "TP_AMC");
  if (amc == OuiNonEchange::Invalide) {
    Refuser(refus, "Erreur de saisie TP AMC", kTitreParametresFSE);
    return refus->code;
  }
  OuiNonEchange facturationAMC = LireOuiNonEchange(source, "Remboursement", "AMC", false);
  if (facturationAMC == OuiNonEchange::Invalide) {
    Refuser(refus, "Erreur de saisie AMC", kTitreParametresFSE);
    return refus->code;
  }
  OuiNonEchange serie = LireOuiNonEchange(source, "Remboursement", "Actes_série"_w, false);
  if (serie == OuiNonEchange::Invalide) {
    Refuser(refus, "Erreur de saisie Acte(s) en série"_w, kTitreParametresFSE);
    return refus->code;
  }
  OuiNonEchange accident = LireOuiNonEchange(source, "Assurance", "Accident", false);
  if (accident == OuiNonEchange::Invalide) {
    Refuser(refus, "Erreur de saisie Accident", kTitreParametresFSE);
    return refus->code;
  }
  std::string nature = LireCleEchange(source, "Assurance", "Nature", "10");
  std::string dateLue = LireDateEchange(source, "Assurance", "Date");
  bool dateDonnee = ChercherCleEchange(source, "Assurance", "Date").has_value();
  std::string numeroLu = LireCleEchange(source, "Assurance", "Numero");
  std::string cleLue = LireCleEchange(source, "Assurance", "Cle");
  std::string organismeLu = LireCleEchange(source, "Assurance", "Organisme");
  int drapeaux = 0;
  bool attentat = false;
  if (formulaire) {
    // The user at the desk confirms or changes what the list says.
    auto oui = [](OuiNonEchange v) { return v == OuiNonEchange::Oui; };
    ParametresFSE p;
    p.nature = nature == "22" ? "10" : nature;
    p.soinsGratuits = nature == "22";
    p.date = dateLue;
    p.numeroAT = numeroLu;
    p.cleAT = cleLue;
    p.organismeAT = organismeLu;
    p.accident = oui(accident);
    p.tpAMO = oui(amo);
    p.tpAMC = oui(amc);
    p.facturationAMC = oui(facturationAMC);
    p.serie = oui(serie);
    if (!formulaire(&p)) {
      *refus = Refus{kCodeRefusActes, {}, {}, {}, true};
      return refus->code;
    }
    auto valeur = [](bool b) { return b ? OuiNonEchange::Oui : OuiNonEchange::Non; };
    amo = valeur(p.tpAMO);
    amc = valeur(p.tpAMC);
    facturationAMC = valeur(p.facturationAMC);
    attentat = p.attentat;
    serie = valeur(p.serie);
    accident = valeur(p.accident);
    nature = p.nature;
    // Free medical care is a sickness invoice under its own coverage.
    if (p.soinsGratuits && (nature == "10" || nature == "13")) nature = "22";
    dateLue = p.date;
    dateDonnee = !p.date.empty();
    numeroLu = p.numeroAT;
    cleLue = p.cleAT;
    organismeLu = p.organismeAT;
    drapeaux = (p.cmu ? kDrapeauCMU : 0) | (p.sncf ? kDrapeauSNCF : 0) |
               (p.attentat ? kDrapeauAttentat : 0) | (p.soinsGratuits ? kDrapeauSoinsGratuits : 0);
    if (nature == "41" && !dateLue.empty() && DateFichier(dateLue).empty()) {
      Refuser(refus, "Erreur de saisie Date AT", kTitreParametresFSE);
      return refus->code;
    }
  }
  int chiffre = ChiffreTiersPayant(amo == OuiNonEchange::Oui, amc == OuiNonEchange::Oui);
  std::string dateAssurance = DateFichier(dateLue);
  if (nature == "30" && dateAssurance.empty()) {
    Refuser(refus,
            dateDonnee ? "Date d'événement maternité incorrecte"_w
                       : "Date d'événement maternité non spécifiée"_w,
            kTitreMaternite);
    return refus->code;
  }
  if (nature == "41" && dateAssurance.empty()) {
    Refuser(refus,
            dateDonnee ? "Date d'accident du travail incorrecte"_w
                       : "Date d'accident du travail non spécifiée"_w,
            kTitreAT);
    return refus->code;
  }

  // The beneficiary: group 5 of the chosen rank, group 4 of that rank when
  // there is one per beneficiary, else the first.
  std::string_view cv = g_cartes.carteVitale.octets;
  int rangBenef = Lire(kBeneficiaireRang);
  if (rangBenef < 1 || !GroupeExiste(cv, 5, rangBenef)) rangBenef = 1;
  int rangAssure = GroupeExiste(cv, 4, 2) ? rangBenef : 1;
  const std::string naissance = NaissanceFacture(Champ(cv, 5, rangBenef, 5));

  std::string regime = Champ(cv, 4, rangAssure, 4), caisse = Champ(cv, 4, rangAssure, 5),
              centre = Champ(cv, 4, rangAssure, 6), regimeAvantAT;
  std::string numeroAT, organismeAT;
  if (nature == "41") {
    const std::string& cle = cleLue;
    if (!numeroLu.empty() && regime != "01") {
      Refuser(refus, kMessageATHorsRegime, kTitreNumeroAT);
      return refus->code;
    }
    if (!numeroLu.empty() && (numeroLu.size() > 9 || !plat::queDesChiffres(numeroLu))) {
      Refuser(refus, "Erreur de saisie Numéro AT"_w, kTitreParametresFSE);
      return refus->code;
    }
    if (!cle.empty() && (cle.size() != 1 || !plat::queDesChiffres(cle))) {
      Refuser(refus, "Erreur de saisie Clé numéro AT"_w, kTitreParametresFSE);
      return refus->code;
    }
    numeroAT = numeroLu + cle;
    // An accident managed by another organisation is covered by it.
    organismeAT = organismeLu;
    if (!organismeAT.empty() && (organismeAT.size() != 9 || !plat::queDesChiffres(organismeAT))) {
      Refuser(refus, "Erreur de saisie Organisme AT", kTitreParametresFSE);
      return refus->code;
    }
    // The number comes from the sheet the patient presents: without it the
    // user confirms that the invoice goes on as a work accident.
    if (!numeroLu.empty()) {
      drapeaux |= kDrapeauFeuilletAT;
    } else if (demander && !demander(kQuestionSansFeuilletAT, "Avertissement", true)) {
      *refus = Refus{kCodeRefusActes, {}, {}, {}, true};
      return refus->code;
    }
    if (!organismeAT.empty()) {
      regimeAvantAT = regime;
      regime = organismeAT.substr(0, 2);
      caisse = organismeAT.substr(2, 3);
      centre = organismeAT.substr(5, 4);
    }
  }

  // The coverage code and the long-term illness indicator in force.
  const std::string couverture = Champ(cv, 5, rangBenef, 9);
  const std::string indicateurALD = Champ(cv, 5, rangBenef, 10);

  // Long-term illness: the caller says whether the care follows the
  // protocol; the act list's ALD items must agree with the answer.
  bool aldDansListe = false;
  for (const std::string& v : liste.items[static_cast<std::size_t>(CleActe::ALD)])
    aldDansListe = aldDansListe || v == "O";
  const bool listeALD = liste.presente[static_cast<std::size_t>(CleActe::ALD)];
  const bool silencieux = g_interaction.interactEnCours;
  auto demanderOuDefaut = [&](std::string_view message, std::string_view titre, bool defaut) {
    return demander ? demander(message, titre, defaut) : defaut;
  };
  if (aldForcee || indicateurALD == "1" || indicateurALD == "2" || indicateurALD == "3") {
    if (avecFichier && silencieux && !listeALD) {
      Refuser(refus, kMessageSaisieALD, kTitreSaisieALD);
      return refus->code;
    }
    bool oui = demanderOuDefaut(kQuestionALD, kTitreQuestionALD, aldDansListe);
    if (avecFichier && listeALD && oui != aldDansListe) {
      Refuser(refus, oui ? kMessageALDSansActe : kMessageALDIncoherent, kTitreALDPresume);
      return refus->code;
    }
  } else if (aldDansListe) {
    (void)EnregistrerSignalement(kMessageALDCarte, "Avertissement",
                                 plat::MB_OK | plat::MB_ICONWARNING, !silencieux);
  }

  // A railway-scheme coverage: was the prescription made by one of its doctors?
  if (couverture == "0401") {
    bool oui = demanderOuDefaut(kQuestionSNCF, kTitreSituationSpeciale, false);
    drapeaux |= (1 << 5) | (oui ? 1 << 4 : 0);
    // A failed write is said in the trace and the journal; the answer stands.
    (void)EcrireCleSignalee("PS", "Agrement_Regime_special", oui ? "O" : "N");
  }

  // AMO rights the card shows closed at the reference date: the patient is
  // told to update the card, and the tiers payant AMO is a rule to force.
  std::string_view droits = g_cartes.droitsVitale.octets;
  if (!droits.empty() && Droits_NombreBeneficiaires(droits) >= rangBenef &&
      !Droits_AMO(rangBenef, droits, Droits_DateReference())) {
    if (amo != OuiNonEchange::Oui) {
      (void)EnregistrerSignalement(kAvertissementDroitsAMO, "Avertissement",
                                   plat::MB_OK | plat::MB_ICONWARNING, !silencieux);
    } else if (!RegleForcee(kRegleDroitsAMOFermes, kMessageDroitsAMO, avecFichier ? source : "",
                            demander)) {
      std::string m(kMessageDroitsAMO);
      if (silencieux) m += "\n(cette règle peut être forcée)"_w;
      Refuser(refus, m, kTitreErreurTarification);
      return refus->code;
    }
  }

  // The header, built in a buffer of its own: nothing is kept on a refusal.
  TamponSsv t = NouveauTampon(kCapaciteTamponFacture);
  Entete e(&t);
  e.groupe(kGroupeContexte, 10);
  e.champ(kGroupeContexte, 1, accident == OuiNonEchange::Oui ? "1" : "0");
  if (drapeaux != 0) e.champ(kGroupeContexte, 2, std::to_string(drapeaux));
  e.champ(kGroupeContexte, 3, serie == OuiNonEchange::Oui ? "1" : "0");
  e.champ(kGroupeContexte, 4, std::to_string(chiffre));
  e.champ(kGroupeContexte, 5, regimeAvantAT);
  e.groupeAvec(
      kGroupeIdentification, 6,
      {numeroTexte, Lire(kNatureOperation), DateHeureFacture(), carte.champPorteur(1), recycle});
  e.groupeAvec(kGroupeProfessionnel, 14,
               {s.champ(kChampNumero), s.champ(kChampCle), carte.nom(), carte.prenom(),
                s.champ(kChampModeExercice), specialite, convention, s.champ(kChampZoneTarifaire),
                s.champ(kChampZoneIK), s.champ(kChampNumeroRP), s.champ(kChampCleRP),
                carte.champPorteur(1), s.champ(kChampNumeroSituation)});
  e.groupeAvec(kGroupeBeneficiaire, 9,
               {Champ(cv, 4, rangAssure, 2), Champ(cv, 4, rangAssure, 3),
                Champ(cv, 5, rangBenef, 1), naissance, Champ(cv, 5, rangBenef, 6),
                Champ(cv, 5, rangBenef, 7), indicateurALD, couverture});
  if (!s.champ(6).empty()) e.groupe(kGroupeRemplacant, 3);
  e.groupe(kGroupeReserveSsv, 7);
  if (groupePrescription != 0) {
    e.groupe(groupePrescription, 7);
    int n = 1;
    for (const std::string& v : prescription) e.champ(groupePrescription, n++, v);
  }
  if (nature == "22") {
    regime = std::string(kCouvertureSoinsGratuits.substr(0, 2));
    caisse = std::string(kCouvertureSoinsGratuits.substr(2, 3));
    centre = std::string(kCouvertureSoinsGratuits.substr(5, 4));
  }
  e.groupeAvec(kGroupeCouverture, 5, {regime, caisse, centre});
  // The complementary insurance, when the invoice claims its part.
  const bool tiersPayantAMC = amc == OuiNonEchange::Oui;
  const bool avecAMC = tiersPayantAMC || facturationAMC == OuiNonEchange::Oui;
  const ContexteAMC contexteAMC = LireContexteAMC(rangBenef, droits, tiersPayantAMC);
  if (avecAMC) {
    e.groupe(kGroupeAMC, 13);
    e.champ(kGroupeAMC, 1, contexteAMC.typeContrat);
    e.champ(kGroupeAMC, 2, contexteAMC.organisme);
    e.champ(kGroupeAMC, 5, contexteAMC.caracteristiques);
    e.groupeAvec(kGroupeReglementAMC, 3,
                 {contexteAMC.operateur, contexteAMC.contexteConventionnel});
  }
  e.groupeAvec(kGroupeTiersPayant, 2, {std::to_string(chiffre)});
  if (avecAMC) e.groupe(kGroupeContexteAMC, 2);
  std::string jour = dateAssurance.empty() ? DateDuJour() : dateAssurance;
  if (nature == "30") {
    e.groupeAvec(kGroupeMaternite, 1, {jour});
  } else if (nature == "41") {
    e.groupeAvec(kGroupeAccidentTravail, 3, {jour, numeroAT});
  } else if (nature == "22") {
    e.groupeAvec(kGroupeSoinsGratuits, 1, {jour});
  } else {
    e.groupeAvec(kGroupeMaladie, 2, {jour});
  }
  if (!e.ok()) {
    Refuser(refus, kMessageTampon);
    return refus->code;
  }

  g_facture.tampon = std::move(t);
  g_facture.liste = std::move(liste);
  g_facture.source = source == FichierConfig() ? std::string() : source;
  g_facture.numero = numeroTexte;
  g_facture.numeroTire = !numeroFourni;
  g_facture.chiffreTiersPayant = chiffre;
  g_facture.decalage = 0;
  g_facture.attentat = attentat;
  g_facture.prenom = Champ(cv, 5, rangBenef, 3);
  // The kind of invoice the AMC asks for; a failed write is said in the
  // trace and the journal, and the closing reads the kind in force.
  if (avecAMC)
    (void)EcrireCleSignalee(kGenreFacture.section, kGenreFacture.cle,
                            std::string(GenreFactureAMC(contexteAMC, tiersPayantAMC)));

  // The nature of insurance now lives in the invoice: an act list with acts
  // no longer carries it to the next invoice.
  if (avecFichier && !g_facture.liste.items[static_cast<std::size_t>(CleActe::Code)].empty()) {
    for (std::string_view cle : {"Nature", "Accident", "Date", "Numero", "Cle", "Organisme"}) {
      // A failed removal is said in the trace and the journal.
      if (ChercherCleEchange(source, "Assurance", cle))
        (void)EcrireCleSignalee("Assurance", cle, std::nullopt, source);
    }
  }
  std::string entete = "\nFacture " + numeroTexte + " du " + DateDuJour();
  if (!dossierActe.empty()) entete += " - dossier " + dossierActe;
  if (chiffre == 2 || chiffre == 3) entete += " (TP partie obligatoire)";
  if (chiffre == 3 || chiffre == 4) entete += " (TP partie complémentaire)"_w;
  Tracer(entete);
  return 0;
}

}  // namespace qv
