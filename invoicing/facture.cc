// facture.cc - the invoice in progress and its creation.
#include "invoicing/facture.h"

#include <cstdio>
#include <optional>

#include "cards/images.h"
#include "cards/praticien.h"
#include "cards/vitale.h"
#include "core/config.h"
#include "core/reglages.h"
#include "exchange/echange.h"
#include "invoicing/compteur.h"
#include "invoicing/index_dossiers.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"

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

std::string DateHeureFacture() {
  plat::DateHeure h = plat::horloge().maintenant();
  char hms[16];
  std::snprintf(hms, sizeof hms, "%02d%02d%02d", h.heure % 24, h.minute % 60, h.seconde % 60);
  return DateDuJour() + hms;
}

// "JJ/MM/AAAA" -> "AAAAMMJJ"; "" when it is not that form.
std::string DateFichier(std::string_view jjmmaaaa) {
  if (jjmmaaaa.size() != 10 || jjmmaaaa[2] != '/' || jjmmaaaa[5] != '/') return {};
  std::string d = std::string(jjmmaaaa.substr(6, 4)) + std::string(jjmmaaaa.substr(3, 2)) +
                  std::string(jjmmaaaa.substr(0, 2));
  for (char c : d)
    if (c < '0' || c > '9') return {};
  return d;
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

bool VerifierDossier(std::string_view dossierFactures, std::string_view dossier,
                     std::string_view numero, Refus* refus) {
  if (!dossier.empty()) {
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

int CreerFacture(std::string_view fichierActes, Refus* refus) {
  *refus = Refus{};
  const std::string type = Lire(kTypeFacture);
  if (!VerifierCartes(type, refus)) return refus->code;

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

  // The number: the first free one after the counter, or the caller's.
  const std::string dossierFactures = RepertoireTravail("FSE");
  int64_t dernier = 0, numero = 0;
  if (!LireCompteur(dossierFactures, &dernier, &err)) {
    Refuser(refus, err.empty() ? std::string(kMessageErreurCompteur) : err);
    return refus->code;
  }
  if (!NumeroLibre(dossierFactures, dernier, LireBornesCompteur(), &numero, &err)) {
    Refuser(refus, kMessageErreurNumero);
    return refus->code;
  }
  std::string numeroTexte = NumeroNeufChiffres(numero), recycle;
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
    if (section == "Recyclage") recycle = norme;
  }
  std::string dossierActe = source == FichierConfig()
                                ? std::string()
                                : LireCleEchange(source, kSectionPrestation, "Dossier");
  if (!VerifierDossier(dossierFactures, dossierActe, numeroTexte, refus)) return refus->code;

  // Identity checks against the act list.
  if (source != FichierConfig()) {
    std::string internePS = ClePraticien(carte, s);
    for (std::string_view section : {kSectionPrestation, std::string_view("Facture")}) {
      auto v = ChercherCleEchange(source, section, "Clé_praticien"_w);
      if (v && !v->empty() && *v != internePS) {
        std::string m = plat::chaine(kMessageIdentPraticien) + "\nValeur en flux : " + *v +
                        "\nValeur interne : " + internePS;
        Refuser(refus, m);
        return refus->code;
      }
      auto p = ChercherCleEchange(source, section, "Clé_patient"_w);
      if (p && !p->empty() && !g_vitale.clePatient.empty() && *p != g_vitale.clePatient) {
        std::string m = plat::chaine(kMessageIdentPatient) + "\nValeur en flux : " + *p +
                        "\nValeur interne : " + g_vitale.clePatient;
        Refuser(refus, m);
        return refus->code;
      }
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
  int chiffre = ChiffreTiersPayant(amo == OuiNonEchange::Oui, amc == OuiNonEchange::Oui);
  std::string nature = LireCleEchange(source, "Assurance", "Nature", "10");
  std::string dateAssurance = DateFichier(LireDateEchange(source, "Assurance", "Date"));
  if (nature == "30" && dateAssurance.empty()) {
    Refuser(refus,
            ChercherCleEchange(source, "Assurance", "Date")
                ? "Date d'événement maternité incorrecte"_w
                : "Date d'événement maternité non spécifiée"_w,
            kTitreMaternite);
    return refus->code;
  }
  if (nature == "41" && dateAssurance.empty()) {
    Refuser(refus,
            ChercherCleEchange(source, "Assurance", "Date")
                ? "Date d'accident du travail incorrecte"_w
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
  std::string naissance = Champ(cv, 5, rangBenef, 5);
  if (naissance.size() < 8) naissance += "0000";

  // The header, built in a buffer of its own: nothing is kept on a refusal.
  TamponSsv t = NouveauTampon(kCapaciteTamponFacture);
  Entete e(&t);
  e.groupe(kGroupeContexte, 10);
  e.champ(kGroupeContexte, 4, std::to_string(chiffre));
  e.groupeAvec(
      kGroupeIdentification, 6,
      {numeroTexte, Lire(kNatureOperation), DateHeureFacture(), carte.champPorteur(1), recycle});
  e.groupeAvec(kGroupeProfessionnel, 14,
               {s.champ(kChampNumero), s.champ(kChampCle), carte.nom(), carte.prenom(),
                s.champ(kChampModeExercice), specialite, convention, s.champ(kChampZoneTarifaire),
                s.champ(kChampZoneIK), s.champ(kChampNumeroRP), s.champ(kChampCleRP),
                carte.champPorteur(1), s.champ(kChampNumeroSituation)});
  e.groupeAvec(
      kGroupeBeneficiaire, 9,
      {Champ(cv, 4, rangAssure, 2), Champ(cv, 4, rangAssure, 3), Champ(cv, 5, rangBenef, 1),
       naissance, Champ(cv, 5, rangBenef, 6), Champ(cv, 5, rangBenef, 7),
       Champ(cv, 5, rangBenef, 3), Champ(cv, 5, rangBenef, 9)});
  if (!s.champ(6).empty()) e.groupe(kGroupeRemplacant, 3);
  e.groupe(kGroupeReserveSsv, 7);
  std::string regime = Champ(cv, 4, rangAssure, 4), caisse = Champ(cv, 4, rangAssure, 5),
              centre = Champ(cv, 4, rangAssure, 6);
  if (nature == "22") {
    regime = std::string(kCouvertureSoinsGratuits.substr(0, 2));
    caisse = std::string(kCouvertureSoinsGratuits.substr(2, 3));
    centre = std::string(kCouvertureSoinsGratuits.substr(5, 4));
  }
  e.groupeAvec(kGroupeCouverture, 5, {regime, caisse, centre});
  e.groupeAvec(kGroupeTiersPayant, 2, {std::to_string(chiffre)});
  std::string jour = dateAssurance.empty() ? DateDuJour() : dateAssurance;
  if (nature == "30") {
    e.groupeAvec(kGroupeMaternite, 1, {jour});
  } else if (nature == "41") {
    e.groupeAvec(kGroupeAccidentTravail, 3,
                 {jour, LireCleEchange(source, "Assurance", "Numero") +
                            LireCleEchange(source, "Assurance", "Cle")});
  } else if (nature == "22") {
    e.groupeAvec(kGroupeSoinsGratuits, 1, {jour});
  } else {
    e.groupeAvec(kGroupeMaladie, 2, {jour});
  }
  if (!e.ok()) {
    Refuser(refus, kMessageTampon);
    return refus->code;
  }

  if (Lire(kFastLock) && numeroTexte == NumeroNeufChiffres(numero) &&
      !SauverCompteur(dossierFactures, numero, &err)) {
    Refuser(refus, kMessageErreurCompteur);
    return refus->code;
  }
  g_facture.tampon = std::move(t);
  g_facture.liste = std::move(liste);
  g_facture.source = source == FichierConfig() ? std::string() : source;
  g_facture.numero = numeroTexte;
  g_facture.chiffreTiersPayant = chiffre;
  g_facture.decalage = 0;
  return 0;
}

}  // namespace qv
