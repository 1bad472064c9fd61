// complements_ps.cc - the practitioner-settings commands and the card-status
// query; their forms are in formulaires_complements_ps.cc.
//
// Map:
//   shared helpers (card check, heading, dates)
//   125 health centre; 126 salaried professional; 9126 supplier
//   36 replacing professional; 35 executing professional
//   734 tariff contract; 834 complementary-aid mode; 113 fund and installation
//   88 card status
#include "cards/complements_ps.h"

#include <cstdio>
#include <optional>

#include "cards/formulaires_complements_ps.h"
#include "cards/images.h"
#include "cards/insc.h"
#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "dispatch/commandes.h"
#include "dispatch/retour.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "exchange/xml.h"
#include "platform/fichiers.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"
#include "sesam/mica.h"
#include "sesam/ssv_api.h"

namespace qv {

using namespace plat::litteraux;

namespace {

// Title of the refusal shown when the card's professional is not of the kind that command 126 or
// 9126 requires.
constexpr std::string_view kNonAutorise = "Paramétrage non autorisé"_w;

bool EstChiffre(char c) {
  return c >= '0' && c <= '9';
}
// True when |s| has between |min| and |max| characters and each of them is an ASCII digit. An
// empty string passes only when |min| is 0; signs, spaces and separators all fail.
bool Chiffres(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (!EstChiffre(c)) return false;
  return true;
}
// Rejects only bytes below 0x20. The cast to unsigned char keeps bytes above 0x7F, such as
// accented letters, from counting as control characters.
bool SansControle(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// Every error of this file goes through this box, which has no message number, an OK button and
// the error icon.
void Erreur(std::string_view message, std::string_view titre) {
  SSV_Err_MessageBox('P', kSansNumero, message, titre, plat::MB_OK | plat::MB_ICONERROR);
}

// The card check of the forms that need it.
bool CarteLue(std::string_view titre) {
  // The card counts as read when a CPS image is held. Otherwise the status line is set before the
  // box, and the caller must return without opening its form.
  if (ImageCpsPresente()) return true;
  AfficherStatut("Il faut avoir lu la carte PS");
  Erreur("Carte CPS non lue", titre);
  return false;
}

// The practitioner's heading of forms 126 and 9126.
std::string Entete() {
  // Every part comes from the current settings, so the heading reflects the card last read.
  // Example shape: "<name> <first name> ( Numéro de facturation : <number><key> - Identifiant
  // national : <ADELI> )".
  std::string t = Lire(kPSNom) + " " + Lire(kPSPrenom);
  t += " ( Numéro de facturation : "_w;
  t += Lire(kPSNumero) + Lire(kPSCle) + " - Identifiant national : " + Lire(kPSADELI) + " )";
  return t;
}

// "DD/MM/YY" of a date field's AAAAMMJJ; empty for 0.
std::string DateCourte(long aaaammjj) {
  // The day is aaaammjj % 100, the month is /100 % 100, and the year is /10000 % 100. Only two
  // year digits are kept, so the century is dropped here and rebuilt by DateLongue. Zero and
  // negative values give the empty string.
  if (aaaammjj <= 0) return {};
  char t[16];
  std::snprintf(t, sizeof t, "%02ld/%02ld/%02ld", aaaammjj % 100, aaaammjj / 100 % 100,
                aaaammjj / 10000 % 100);
  return t;
}

// AAAAMMJJ of "DD/MM/YY" or "DD/MM/YYYY"; 0 when it is not one.
long DateLongue(std::string_view t) {
  // Only lengths 8 and 10 with slashes at positions 2 and 5 are taken, so the year part has 2 or 4
  // digits. A two-digit year is pivoted: "49" gives 2049 and "50" gives 1950, the reverse of
  // DateCourte's truncation.
  if ((t.size() != 8 && t.size() != 10) || t[2] != '/' || t[5] != '/') return 0;
  std::string j(t.substr(0, 2)), m(t.substr(3, 2)), a(t.substr(6));
  if (!Chiffres(j, 2, 2) || !Chiffres(m, 2, 2) || !Chiffres(a, 2, 4)) return 0;
  long an = std::stol(a);
  if (a.size() == 2) an += an < 50 ? 2000 : 1900;
  return an * 10000 + std::stol(m) * 100 + std::stol(j);
}

// At most nine digits are taken, so the value always fits a long. Empty text, a sign, spaces or
// longer input all give |defaut|.
long Entier(std::string_view v, long defaut) {
  if (!Chiffres(v, 1, 9)) return defaut;
  return std::stol(std::string(v));
}

}  // namespace

// ---------------------------------------------------------------------------
// Command 125: the health centre
// ---------------------------------------------------------------------------

std::string ValiderCentre(const ValeursCentre& v) {
  // Checks run in the form's order and the first failure is the only message. The name limit
  // counts bytes, so an accented character may take more than one. The category has 1 to 3 digits;
  // the legal status and the tariff mode have exactly 2.
  if (v.nom.size() > kNomCentreMax || !SansControle(v.nom)) return "Erreur de saisie Nom";
  if (!Chiffres(v.categorie, 1, 3)) return plat::chaine("Erreur de saisie Catégorie"_w);
  if (!Chiffres(v.statut, 2, 2)) return "Erreur de saisie Statut juridique";
  if (!Chiffres(v.modeTarifs, 2, 2)) return "Erreur de saisie Mode fixation des tarifs";
  return {};
}

void CommandeCentreSante(plat::HWND, int) {
  constexpr std::string_view kTitre = "Définir les paramètres Centre de Santé"_w;
  // The values are read from and written to CS.par in the program directory.
  std::string cs = CheminFichierProgramme("CS.par");
  ValeursCentre v;
  v.nom = LireCleEchange(cs, "Centre", "Nom");
  v.categorie = LireCleEchange(cs, "Centre", "Catégorie"_w);  // read in both spellings
  v.statut = LireCleEchange(cs, "Centre", "Statut_juridique");
  v.modeTarifs = LireCleEchange(cs, "Centre", "Mode_fixation_tarifs");
  // A cancelled form writes nothing.
  if (!FormulaireCentre(kTitre, &v)) return;
  // The writes stop at the first failure because of the &&. The category is always written in its
  // unaccented spelling.
  bool ok = EcrireValeurEchange(cs, "Centre", "Nom", v.nom) &&
            EcrireValeurEchange(cs, "Centre", "Categorie", v.categorie) &&
            EcrireValeurEchange(cs, "Centre", "Statut_juridique", v.statut) &&
            EcrireValeurEchange(cs, "Centre", "Mode_fixation_tarifs", v.modeTarifs);
  // The accented key is removed even when a write failed, so only one spelling is left. Its result
  // is combined into |ok| so that either failure is reported.
  ok = plat::supprimerCleProfil(cs, "Centre", "Catégorie"_w, nullptr) && ok;
  if (!ok) Erreur("Ecriture de CS.par impossible", kTitre);
}

// ---------------------------------------------------------------------------
// Commands 126 and 9126: conventional data of a salaried professional or a
// supplier
// ---------------------------------------------------------------------------

namespace {

// Each key is looked up in |section| first. An empty section name or an empty value falls back to
// the setting itself. Non-numeric text becomes the default: 1 for the convention, 0 for the
// others.
Conventionnel LireConventionnel(const std::string& fichier, const std::string& section) {
  Conventionnel c;
  auto v = [&](const ReglageTexte& r) {
    std::string s = section.empty() ? std::string() : LireCleEchange(fichier, section, r.cle);
    return s.empty() ? Lire(r) : s;
  };
  c.convention = Entier(v(kPSCodeConvention), 1);
  c.specialite = Entier(v(kPSCodeSpecialite), 0);
  c.zone = Entier(v(kPSCodeZoneTarifaire), 0);
  c.zoneIK = Entier(v(kPSCodeZoneIK), 0);
  return c;
}

// Speciality and zone are zero-padded to two digits, so 5 becomes "05"; convention and IK zone are
// written unpadded. The chain stops at the first failed write.
bool EcrireConventionnel(const std::string& fichier, const std::string& section,
                         const Conventionnel& c) {
  char s[8], z[8];
  std::snprintf(s, sizeof s, "%02ld", c.specialite);
  std::snprintf(z, sizeof z, "%02ld", c.zone);
  return EcrireValeurEchange(fichier, section, "Code_convention", std::to_string(c.convention)) &&
         EcrireValeurEchange(fichier, section, "Code_spécialité"_w, s) &&
         EcrireValeurEchange(fichier, section, "Code_zone_tarifaire", z) &&
         EcrireValeurEchange(fichier, section, "Code_zone_IK", std::to_string(c.zoneIK));
}

}  // namespace

void CommandePSCentreSante(plat::HWND, int) {
  constexpr std::string_view kTitre =
      "Définition des données conventionnelles d'un praticien salarié"_w;
  if (!CarteLue(kTitre)) return;
  // Only a salaried professional, judged from the invoicing number, may edit these data.
  if (!PraticienSalarie(Lire(kPSNumero))) {
    Erreur("Le PS n'est pas un PS salarié"_w, kNonAutorise);
    return;
  }
  std::string cs = CheminFichierProgramme("CS.par");
  std::string numero = Lire(kPSNumero);
  std::string idnat = SectionIdentifiantNational(Lire(kPSADELI));
  // The national-identifier section is chosen only when it already holds a nonzero convention
  // code.
  bool parIdnat = !idnat.empty() && Entier(LireCleEchange(cs, idnat, "Code_convention"), 0) != 0;
  std::string section = parIdnat ? idnat : numero;
  // When neither section holds a convention code, the section is cleared, so LireConventionnel
  // reads the settings alone.
  if (!parIdnat && LireCleEchange(cs, numero, "Code_convention").empty()) section.clear();
  Conventionnel c = LireConventionnel(cs, section);

  // The "national" box starts ticked when the data were found under the national identifier.
  bool national = parIdnat;
  // Allowed ranges: convention and IK zone 0–9, speciality and tariff zone 0–99. A violation also
  // sets the form's title.
  auto valider = [](const Conventionnel& v, std::string* titre) {
    if (v.convention < 0 || v.convention > 9 || v.specialite < 0 || v.specialite > 99 ||
        v.zone < 0 || v.zone > 99 || v.zoneIK < 0 || v.zoneIK > 9) {
      *titre = plat::chaine("Champ de donnée invalide"_w);
      return std::string("Erreur de saisie");
    }
    return std::string();
  };
  if (!FormulaireConventionnel(kTitre, Entete(), &c, &national, valider)) return;
  // Without a national-identifier section name, the data can only go under the invoicing number,
  // whatever was ticked.
  national = national && !idnat.empty();
  const Conventionnel& v = c;
  std::string cible = national ? idnat : numero;
  std::string autre = national ? numero : idnat;
  // The section not chosen is deleted so the data live in a single section. With no other section
  // name, nothing is deleted. The write below is attempted even if the deletion failed.
  bool ok = autre.empty() || plat::supprimerSectionProfil(cs, autre, nullptr);
  ok = EcrireConventionnel(cs, cible, v) && ok;
  if (!ok) Erreur("Ecriture de CS.par impossible", kTitre);
}

// Rules are tried in order and the first broken one gives both message and title. For example,
// convention 1 with speciality 70 reports the speciality. |titre| may be null.
std::string ValiderFournisseur(long convention, long specialite, long zone, long zoneIK,
                               std::string* titre) {
  struct Regle {
    bool valide;
    std::string_view message, titre;
  };
  const Regle regles[] = {
      {convention == 1, "Le code est différent de 1"_w, "Erreur de code de convention"},
      {specialite >= 60 && specialite <= 68, "La spécialité n'est pas celle d'un fournisseur"_w,
       "Erreur de spécialité de PS"_w},
      {zone == 0, "Le code de zone tarifaire est incorrect", "Erreur de saisie"},
      {zoneIK == 0, "Le code de zone IK est incorrect", "Erreur de saisie"},
  };
  for (const Regle& r : regles) {
    if (r.valide) continue;
    if (titre) *titre = r.titre;
    return std::string(r.message);
  }
  return {};
}

void CommandePSFournisseur(plat::HWND, int) {
  constexpr std::string_view kTitre =
      "Définition des données conventionnelles d'un praticien fournisseur"_w;
  if (!CarteLue(kTitre)) return;
  if (!PraticienFournisseur(Lire(kPSNumero))) {
    Erreur("Le PS n'est pas un PS fournisseur", kNonAutorise);
    return;
  }
  std::string fr = CheminFichierProgramme("FR.par");
  // A supplier's data are kept in FR.par under "<name>_<invoicing number>".
  std::string section = Lire(kPSNom) + "_" + Lire(kPSNumero);
  Conventionnel c = LireConventionnel(fr, section);
  auto valider = [](const Conventionnel& v, std::string* titre) {
    return ValiderFournisseur(v.convention, v.specialite, v.zone, v.zoneIK, titre);
  };
  if (!FormulaireConventionnel(kTitre, Entete(), &c, nullptr, valider)) return;
  if (!EcrireConventionnel(fr, section, c)) Erreur("Ecriture de FR.par impossible", kTitre);
}

// ---------------------------------------------------------------------------
// Command 36: the replacing professional
// ---------------------------------------------------------------------------

std::string NormaliserIdentifiantRemplacant(std::string_view saisi) {
  // NormaliserNom runs first, then every space is removed, so an identifier typed with spaces maps
  // to one key.
  std::string id(saisi);
  NormaliserNom(&id);
  std::string r;
  for (char c : id)
    if (c != ' ') r += c;
  return r;
}

bool EnregistrerRemplacement(std::string_view identifiant, std::string_view numero,
                             std::string_view du, std::string_view au, std::string* err) {
  std::string rp = CheminFichierProgramme("RP.par");
  // Key |identifiant| of section "Titulaires" holds the holders' invoicing numbers joined by '+'.
  std::string liste = LireCleEchange(rp, "Titulaires", identifiant);
  bool present = false;
  std::size_t debut = 0;
  // The bound debut <= size lets the last piece be compared, even when it is empty. For "A+B" and
  // numero "B": "A" is compared, then debut becomes 2 and "B" matches, then debut becomes 4 and
  // the loop ends.
  while (debut <= liste.size()) {
    std::size_t fin = liste.find('+', debut);
    if (fin == std::string::npos) fin = liste.size();
    present = present || liste.compare(debut, fin - debut, numero) == 0;
    debut = fin + 1;
  }
  // A holder already listed is not added twice.
  if (!present &&
      !AjouterListeEchange(rp, "Titulaires", identifiant, numero, Graphie::Accentuee, err))
    return false;
  // The holder's current settings are copied into a section named by the holder's number.
  static const ReglageTexte* const kCles[] = {&kPSNumeroSituation,
                                              &kPSCodeCivilite,
                                              &kPSNom,
                                              &kPSPrenom,
                                              &kPSNumero,
                                              &kPSCle,
                                              &kPSADELI,
                                              &kPSCodeSpecialite,
                                              &kPSModeExercice,
                                              &kPSSecteurActivite,
                                              &kPSTypeIdentifStructure,
                                              &kPSNumeroIdentifStructure,
                                              &kPSCleIdentifStructure,
                                              &kPSRaisonSocialeStructure,
                                              &kPSCodeConvention,
                                              &kPSCodeZoneTarifaire,
                                              &kPSCodeZoneIK,
                                              &kPSCodeAgrement1,
                                              &kPSCodeAgrement2,
                                              &kPSCodeAgrement3};
  // The first failed write stops the copy and leaves its reason in *err.
  for (const ReglageTexte* cle : kCles)
    if (!EcrireValeurEchange(rp, numero, cle->cle, Lire(*cle), err)) return false;
  // The period is stored under the replacing professional's own section.
  return EcrireValeurEchange(rp, identifiant, "Dates_1", du, err) &&
         EcrireValeurEchange(rp, identifiant, "Dates_2", au, err);
}

void CommandePSRemplacant(plat::HWND, int) {
  std::string numero = Lire(kPSNumero);
  std::string titre = plat::chaine("Praticien remplaçant de "_w) + numero;
  if (!CarteLue(titre)) return;
  std::string specialite = Lire(kPSCodeSpecialite);
  // A card whose speciality marks a replacing professional cannot name a replacement.
  if (specialite == kSpecialiteRemplacant) {
    Erreur("Le PS lu n'est pas un titulaire",
           "Paramétrage impossible de la part d'un remplaçant"_w);
    return;
  }
  // Biologists' specialities, as the act forms group them.
  for (std::string_view b : {"30", "37", "39", "40"}) {
    if (specialite != b) continue;
    Erreur("Le PS lu est un biologiste", "Paramétrage impossible de la part d'un biologiste"_w);
    return;
  }
  // The form opens with the last replacing identifier kept in the settings.
  std::string saisi = Lire(kPSAuxADELI);
  long du = 0, au = 0;
  if (!FormulaireRemplacant(titre, &saisi, &du, &au)) return;
  std::string identifiant = NormaliserIdentifiantRemplacant(saisi);
  // An identifier that is blank after normalisation writes nothing and says nothing.
  if (identifiant.empty()) return;
  // A missing start date becomes today. A missing end date stays 0, which DateCourte turns into an
  // empty "Dates_2".
  if (du <= 0) du = std::stol(DateDuJour());
  std::string err;
  if (!EnregistrerRemplacement(identifiant, numero, DateCourte(du), DateCourte(au), &err))
    Erreur("Ecriture de RP.par impossible : " + err, titre);
}

// ---------------------------------------------------------------------------
// Command 35: the executing professional
// ---------------------------------------------------------------------------

std::string ValiderExecutant(const DefinitionPS& d) {
  // Whatever value is invalid, the caller only gets this one generic message.
  return ValeurPSInvalide(d, UsageValeursPS::Executant).empty() ? std::string()
                                                                : std::string("Erreur de saisie");
}

namespace {

// Each row gives the file key, the member of DefinitionPS it fills and the form's label. Reading,
// the form and every write follow this order.
const ChampExecutant kExecutant[] = {
    {"Nom", &DefinitionPS::nom, "Nom"},
    {"Prénom"_w, &DefinitionPS::prenom, "Prénom"_w},
    {"Numéro"_w, &DefinitionPS::numero, "Numéro d'identification"_w},
    {"Clé"_w, &DefinitionPS::cle, "Clé"_w},
    {"Code_spécialité"_w, &DefinitionPS::specialite, "Code de spécialité"_w},
    {"Code_zone_tarifaire", &DefinitionPS::zoneTarifaire, "Code de zone tarif."},
    {"Mode_exercice", &DefinitionPS::modeExercice, "Condition d'exercice"},
    {"Code_convention", &DefinitionPS::convention, "Code conventionnel"},
    {"Numéro_RPPS"_w, &DefinitionPS::numeroRpps, "Numéro RPPS"_w},
    {"Clé_RPPS"_w, &DefinitionPS::cleRpps, "Clé RPPS"_w},
    {"Structure", &DefinitionPS::structure, "Structure"},
};

DefinitionPS LireExecutant(const std::string& fichier, std::string_view section) {
  DefinitionPS d;
  // d.*k.valeur reaches the member that the row points to.
  for (const ChampExecutant& k : kExecutant) d.*k.valeur = LireCleEchange(fichier, section, k.cle);
  return d;
}

}  // namespace

void CommandePSExecutant(plat::HWND, int) {
  constexpr std::string_view kTitre = "Définition d'un PS exécutant"_w;
  // By default the executing professional is read from the configuration file.
  std::string source = FichierConfig();
  bool appelant = g_interaction.interactEnCours;
  std::string param = g_interaction.parametre;
  if (appelant) {
    std::string ps = CheminInterface("PS.par");
    std::string err;
    // When the calling program uses the XML flow, PS.xml is imported into PS.par first, and a
    // failed import stops the command.
    if (FluxXml() && !ImporterEntreeXml(ps, &err)) {
      Erreur("PS.xml illisible : " + err, "Erreur technique de données"_w);
      return;
    }
    // The caller's PS.par replaces the configuration file only when it exists.
    if (plat::existeFichier(ps)) source = ps;
  }
  // The subcontractor section is preferred, and the auxiliary section is read only when it gives
  // no name.
  DefinitionPS d = LireExecutant(source, kSectionPSSousTraitant);
  if (d.nom.empty()) d = LireExecutant(source, kSectionPSAux);
  bool enregistrer = false;
  // A caller's parameter starting with 'H' or 'M' skips the form. The values are only validated,
  // and an invalid one stops before any write.
  if (appelant && !param.empty() && (param[0] == 'H' || param[0] == 'M')) {
    if (!ValiderExecutant(d).empty()) {
      Erreur("Erreur de saisie", "Champ de donnée PS invalide"_w);
      return;
    }
  } else {
    if (!FormulaireExecutant(kTitre, kExecutant, &d, &enregistrer)) return;
  }
  bool ok = true;
  // Every field is written even after a failure, with |ok| gathering the results.
  for (const ChampExecutant& k : kExecutant) {
    const std::string& v = d.*k.valeur;
    ok = EcrireCle(kSectionPSAux, k.cle, v) && ok;
    // In the subcontractor section an empty value is passed as no value at all, not as empty text.
    ok = EcrireCle(kSectionPSSousTraitant, k.cle,
                   v.empty() ? std::nullopt : std::optional<std::string_view>(v)) &&
         ok;
  }
  // |enregistrer| is set only by the form, so the 'H'/'M' path never saves to the register.
  if (enregistrer && !d.nom.empty()) {
    // The register file is named from the sanitised name and the sanitised number plus key. An
    // empty path skips the saving.
    std::string fichier =
        CheminRegistre(AssainirNomDossier(d.nom) + "_" + AssainirNomDossier(d.numero + d.cle));
    if (!fichier.empty()) {
      std::string dossier = RepertoireTravail("PS");
      // A folder that cannot be made fails the writes below, which are said.
      if (!plat::existeDossier(dossier)) (void)plat::creerDossier(dossier, true);
      // Keys are written without accents in the register's section.
      for (const ChampExecutant& k : kExecutant)
        ok = EcrireCleEchange(fichier, kSectionPS, k.cle, d.*k.valeur, Graphie::SansAccents) && ok;
    }
  }
  if (!ok) Erreur("Ecriture du praticien exécutant impossible"_w, kTitre);
}

// ---------------------------------------------------------------------------
// Command 734: the tariff contract
// ---------------------------------------------------------------------------

char ContratChoisi(bool, bool optam, bool optamCo) {
  // The first argument is not used. OPTAM-CO takes precedence over OPTAM, and no ticked box gives
  // 'N'.
  if (optamCo) return 'C';
  if (optam) return 'O';
  return 'N';
}

std::string SectionContrat() {
  std::string numero = Lire(kPSNumero);
  // A salaried professional's contract is kept under the national-identifier section, which may be
  // empty.
  if (PraticienSalarie(numero)) return SectionIdentifiantNational(Lire(kPSADELI));
  return numero;
}

void CommandeContratTarifaire(plat::HWND, int) {
  constexpr std::string_view kTitre = "Contrat tarifaire PS";
  if (!CarteLue(kTitre)) return;
  std::string er = CheminFichierProgramme("ER.par");
  std::string section = SectionContrat();
  std::string cas = section.empty() ? std::string() : LireCleEchange(er, section, "CAS");
  // "N", "O" and "C" tick boxes 0, 1 and 2; any other value ticks none (-1).
  int coche = cas == "N" ? 0 : cas == "O" ? 1 : cas == "C" ? 2 : -1;
  // When nothing is stored and the convention code is "1", the "none" box starts ticked.
  if (cas.empty() && Lire(kPSCodeConvention) == "1") coche = 0;
  CasesContrat cases;
  if (!FormulaireContrat(kTitre, coche, &cases)) return;
  char choix = ContratChoisi(cases.aucun, cases.optam, cases.optamCo);
  // An empty section name is reported as a write failure without writing anything.
  if (section.empty() || !EcrireValeurEchange(er, section, "CAS", std::string(1, choix)))
    Erreur("Ecriture de ER.par impossible", kTitre);
}

// ---------------------------------------------------------------------------
// Command 834: complementary-aid mode
// ---------------------------------------------------------------------------

void CommandeModeACS(plat::HWND, int) {
  constexpr std::string_view kTitre = "Définir les paramètres de l'ACS"_w;
  // Neither box is ticked while the setting is unset.
  std::optional<bool> classique = LireDefini(kACSAMCClassique);
  // Cancelling, or closing while neither box is ticked, leaves the setting unchanged.
  if (!FormulaireModeACS(kTitre, &classique) || !classique) return;
  if (!EcrireCle(kSectionParametres, "ACS_AMC_classique", *classique ? "O" : "N"))
    Erreur("Ecriture du paramètre ACS impossible"_w, kTitre);
}

// ---------------------------------------------------------------------------
// Command 113: fund and installation
// ---------------------------------------------------------------------------

void CommandeCaissePS(plat::HWND, int) {
  constexpr std::string_view kTitre = "Paramétrer l'installation du PS"_w;
  constexpr std::string_view kZone = "sous_médicalisée"_w;
  // An unreadable fund gives 0 and an unreadable installation date gives 0. The zone flag is set
  // only for the exact text "sous_médicalisée".
  ValeursInstallation v{Entier(Lire(kPSCaisse), 0), DateLongue(Lire(kPSDateInstallation)),
                        Lire(kPSZone) == kZone};
  if (!FormulaireInstallation(kTitre, &v)) return;
  long caisse = v.caisse;
  // Date 0 turns into an empty text, which is then passed as no value. The fund is always written,
  // even when it is 0.
  std::string date = DateCourte(v.date);
  bool ok = EcrireCle(kSectionPS, "Caisse", std::to_string(caisse));
  ok = EcrireCle(kSectionPS, "Date_installation",
                 date.empty() ? std::nullopt : std::optional<std::string_view>(date)) &&
       ok;
  // The zone key gets the text only when the box is ticked; otherwise no value is passed.
  ok = EcrireCle(kSectionPS, "Zone",
                 v.zoneSousMedicalisee ? std::optional<std::string_view>(kZone) : std::nullopt) &&
       ok;
  if (!ok) Erreur("Ecriture de l'installation du PS impossible", kTitre);
}

// ---------------------------------------------------------------------------
// Command 88: card status
// ---------------------------------------------------------------------------

namespace {

// A function-local static that keeps the reference given by a caller with 'E' until the next 'E'.
// ReferenceAppelant exposes it read-only.
std::string& Reference() {
  static std::string r;
  return r;
}

}  // namespace

const std::string& ReferenceAppelant() {
  return Reference();
}

std::string ReponseEtatCartes(std::string_view parametre) {
  // The answer depends only on the parameter's first letter. An empty parameter falls to the
  // default branch.
  char lettre = parametre.empty() ? '\0' : parametre[0];
  // "C" in place of "O" while this module is a reader station.
  std::string present = Lire(kModeAPISV) ? "C" : "O";
  switch (lettre) {
    case '0':
    case 'I':
    case 'M':
      // For these letters the answer is empty. For 'I' and 'M', CommandeEtatCartes sends its
      // command before answering.
      return {};
    case 'E':
      // The reference is taken from the text after 'E' and truncated to kReferenceAppelantMax
      // characters.
      Reference() = std::string(parametre.substr(1, kReferenceAppelantMax));
      return {};
    case 'R':
      if (!ImageCpsPresente()) return "N";
      // The answer is "N" without a CPS image; otherwise it is the presence letter followed by the
      // ADELI number truncated to kAdeliReponseMax.
      return present + Lire(kPSADELI).substr(0, kAdeliReponseMax);
    case 'F': {
      if (!ImageCpsPresente()) return "N";
      CarteCps carte;
      int rang = Lire(kPSSituation);
      std::string numeroCle;
      // The selected situation is 1-based. An unreadable card or an out-of-range rank leaves only
      // the presence letter in the answer.
      if (LireCarteCps(g_cartes.cps.octets, &carte) && rang >= 1 &&
          rang <= static_cast<int>(carte.situations.size()))
        numeroCle = carte.situations[static_cast<std::size_t>(rang - 1)].numeroEtCle();
      return present + numeroCle.substr(0, kNotificationPSMax);
    }
    case 'P': {
      PresenceCarte p;
      // The reader itself is queried here. A failed query or an unknown state answers "E".
      if (MicaControlePresenceCarteCPS(&p) != 0) return "E";
      return p.etat == kEtatCartePresente ? "O" : p.etat == kEtatCarteAbsente ? "N" : "E";
    }
    default:
      // Two letters: CPS image, then Vitale images. For example, "ON" means a CPS image but no
      // Vitale images.
      return std::string(ImageCpsPresente() ? "O" : "N") + (ImagesVitalePresentes() ? "O" : "N");
  }
}

void CommandeEtatCartes(plat::HWND, int) {
  std::string param = g_interaction.parametre;
  char lettre = param.empty() ? '\0' : param[0];
  if (lettre == 'I') EnvoyerCommande(kCmdInit);
  if (lettre == 'M') EnvoyerCommande(kCmdMajInstall);
  // The answer is returned with code '?', after any command sent above.
  SSV_Retour('?', ReponseEtatCartes(param));
}

// Each command number is tied to its handler in this table.
std::vector<LigneCommande> CommandesComplementsPS() {
  return {
      {kCmdCentreSante, CommandeCentreSante},
      {kCmdPSCentreSante, CommandePSCentreSante},
      {kCmdPSFournisseur, CommandePSFournisseur},
      {kCmdPSRemplacant, CommandePSRemplacant},
      {kCmdPSExecutant, CommandePSExecutant},
      {kCmdContratTarifaire, CommandeContratTarifaire},
      {kCmdModeACS, CommandeModeACS},
      {kCmdCaissePS, CommandeCaissePS},
      {kCmdEtatCartes, CommandeEtatCartes},
  };
}

}  // namespace qv
