// config.cc - setting kinds, the directory index, the interface and working
// directories, the SESAM-Vitale directories and the date of the day.
//
// Map: process-wide state; setting kinds; directory index; interface and
// working directories; SESAM-Vitale directories and settings; date of the day;
// trace of the directories. The catalogue and the variant switches are in
// config_catalogue.cc.
#include "core/config.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/installation.h"
#include "core/reglages.h"
#include "platform/bibliotheque_dynamique.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/installation.h"
#include "platform/profil.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

// ---- Process-wide state ------------------------------------------------------

EtatConfig g_config;

void ReinitialiserConfig() {
  g_config = EtatConfig{};
  g_config.dossierModule = plat::dossierModule();
  g_config.cheminModule = g_config.dossierModule + "/Quorvane";
}

namespace {

// The module's folder, taken from the platform when the state was never set.
std::string dossier() {
  if (g_config.dossierModule.empty()) return plat::dossierModule();
  return g_config.dossierModule;
}

std::string fichierOuConfig(std::string_view fichier) {
  return fichier.empty() ? FichierConfig() : std::string(fichier);
}

// Removes one trailing separator ("\" or "/"), keeping a root "/".
void retirerSeparateurFinal(std::string* s) {
  if (s->size() > 1 && (s->back() == '\\' || s->back() == '/')) s->pop_back();
}

std::string parent(const std::string& chemin) {
  std::size_t p = chemin.find_last_of('/');
  if (p == std::string::npos) return ".";
  return p == 0 ? "/" : chemin.substr(0, p);
}

std::string nomDe(const std::string& chemin) {
  std::size_t p = chemin.find_last_of('/');
  return p == std::string::npos ? chemin : chemin.substr(p + 1);
}

}  // namespace

std::string FichierConfig() {
  if (!g_config.fichierConfig.empty()) return g_config.fichierConfig;
  return dossier() + "/Quorvane.ini";
}

// ---- Setting kinds -------------------------------------------------------------

namespace {

// The first character of |v| upper-cased is "O".
bool oui(std::string_view v) {
  return !v.empty() && plat::majuscule1252(static_cast<unsigned char>(v[0])) == 'O';
}

}  // namespace

std::optional<bool> LireDefini(const ReglageOuiNon& r, std::string_view fichier) {
  std::optional<std::string> v = plat::chercherProfil(fichierOuConfig(fichier), r.section, r.cle);
  if (!v || v->empty()) return std::nullopt;
  return oui(*v);
}

bool Lire(const ReglageOuiNon& r, std::string_view fichier) {
  if (std::optional<bool> v = LireDefini(r, fichier)) return *v;
  if (r.repli) return Lire(*r.repli, fichier);
  return r.variante != 0 && VarianteActive(r.variante) ? !r.defaut : r.defaut;
}

Reponse3 Lire(const ReglageOuiNonDemander& r, std::string_view fichier) {
  std::string v = plat::lireProfil(fichierOuConfig(fichier), r.section, r.cle, "R", 2);
  unsigned char c = v.empty() ? 'R' : plat::majuscule1252(static_cast<unsigned char>(v[0]));
  if (c == 'O') return Reponse3::Oui;
  if (c == 'N') return Reponse3::Non;
  return Reponse3::Demander;
}

bool Lire(const ReglageNonVide& r, std::string_view fichier) {
  return !plat::lireProfil(fichierOuConfig(fichier), r.section, r.cle, "", 2).empty();
}

std::optional<int> LireDefini(const ReglageEntier& r, std::string_view fichier) {
  // The platform reading tells "unset" by giving back whichever default it
  // is handed: two different ones agree only on a value that is set.
  const std::string f = fichierOuConfig(fichier);
  int a = plat::lireProfilEntier(f, r.section, r.cle, 0);
  if (a != 0) return a;
  if (plat::lireProfilEntier(f, r.section, r.cle, 1) == 0) return 0;
  return std::nullopt;
}

int Lire(const ReglageEntier& r, std::string_view fichier) {
  if (!r.repli) return plat::lireProfilEntier(fichierOuConfig(fichier), r.section, r.cle, r.defaut);
  if (std::optional<int> v = LireDefini(r, fichier)) return *v;
  return Lire(*r.repli, fichier);
}

std::string Lire(const ReglageTexte& r, std::string_view fichier) {
  return plat::lireProfil(fichierOuConfig(fichier), r.section, r.cle, r.defaut, r.taille);
}

std::string Lire(const ReglageTexteParCode& r, char code, std::string_view fichier) {
  std::string cle(r.prefixe);
  cle += code;
  return plat::lireProfil(fichierOuConfig(fichier), r.section, cle, r.defaut, r.taille);
}

std::string LireCleNommee(std::string_view section, std::string_view cle, std::size_t taille,
                          std::string_view fichier) {
  return plat::lireProfil(fichierOuConfig(fichier), section, cle, "", taille);
}

bool EcrireCle(std::string_view section, std::string_view cle,
               std::optional<std::string_view> valeur, std::string_view fichier) {
  std::string f = fichierOuConfig(fichier);
  std::string err;
  if (!valeur) return plat::supprimerCleProfil(f, section, cle, &err);
  // Values are single lines: a result text or a message keeps its place, one
  // backslash for each line break character.
  std::string ligne(*valeur);
  for (char& c : ligne)
    if (c == '\r' || c == '\n') c = '\\';
  bool nouveau = !plat::existeFichier(f);
  if (!plat::ecrireProfil(f, section, cle, ligne, &err)) return false;
  if (nouveau) NoterCreationFichier(f);
  return true;
}

// ---- Directory index -------------------------------------------------------------

namespace {

bool indexActif() {
  return Lire(kDirFiles);
}

// The names of the index of |dossierIndex|, built from a listing when missing.
std::vector<std::string> lireIndex(const std::string& dossierIndex) {
  std::vector<std::string> noms;
  std::string contenu;
  std::string chemin = dossierIndex + "/" + kNomIndexDir;
  if (plat::existeFichier(chemin)) {
    if (plat::lireFichier(chemin, &contenu)) {
      std::size_t debut = 0;
      while (debut < contenu.size()) {
        std::size_t fin = contenu.find('\n', debut);
        if (fin == std::string::npos) fin = contenu.size();
        std::string nom = contenu.substr(debut, fin - debut);
        if (!nom.empty() && nom.back() == '\r') nom.pop_back();
        if (!nom.empty()) noms.push_back(nom);
        debut = fin + 1;
      }
    }
    return noms;
  }
  for (const std::string& nom : plat::listerFichiers(dossierIndex, "*.*")) {
    std::string n = plat::majuscules1252(nom);
    if (n != plat::majuscules1252(kNomIndexDir)) noms.push_back(n);
  }
  return noms;
}

// Adds or removes the upper-cased name of |chemin| in its folder's index.
bool mettreAJourIndex(std::string_view chemin, bool ajout) {
  if (!indexActif()) return true;
  std::string resolu = plat::resoudreChemin(chemin);
  std::string dossierIndex = parent(resolu);
  std::string nom = plat::majuscules1252(nomDe(resolu));
  if (nom == plat::majuscules1252(kNomIndexDir)) return true;
  std::vector<std::string> noms = lireIndex(dossierIndex);
  std::vector<std::string> garde;
  bool present = false;
  for (std::string& n : noms) {
    if (n == nom) {
      present = true;
      if (!ajout) continue;
    }
    garde.push_back(std::move(n));
  }
  if (ajout && !present) garde.push_back(nom);
  std::string contenu;
  for (const std::string& n : garde) contenu += n + "\r\n";
  if (!plat::remplacerFichier(dossierIndex + "/" + kNomIndexDir, contenu)) {
    plat::ui().boiteMessage("Fichier dir", "Erreur interne", plat::MB_OK | plat::MB_ICONERROR);
    return false;
  }
  return true;
}

}  // namespace

bool NoterCreationFichier(std::string_view chemin) {
  return mettreAJourIndex(chemin, true);
}

bool NoterSuppressionFichier(std::string_view chemin) {
  return mettreAJourIndex(chemin, false);
}

std::vector<std::string> ListerFichiersDossier(std::string_view dossierListe,
                                               std::string_view motif) {
  std::string d = plat::resoudreChemin(dossierListe);
  retirerSeparateurFinal(&d);
  if (!indexActif() || !plat::existeFichier(d + "/" + kNomIndexDir))
    return plat::listerFichiers(d, motif);
  std::vector<std::string> noms;
  for (std::string& n : lireIndex(d))
    if (plat::correspondMotif(n, motif)) noms.push_back(std::move(n));
  return noms;
}

// ---- Interface and working directories -------------------------------------------

namespace {

// The exchange-file name rule: letters, digits, "-", "_" and "." only, else
// "???". A name of dots only ("." or "..") would name a folder, so it is
// refused too, and so is an empty name.
std::string nomSur(std::string_view nom) {
  bool pointsSeuls = true;
  for (char c : nom) {
    bool lettre = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool chiffre = c >= '0' && c <= '9';
    if (!lettre && !chiffre && c != '-' && c != '_' && c != '.') return "???";
    if (c != '.') pointsSeuls = false;
  }
  if (pointsSeuls) return "???";
  return std::string(nom);
}

// A path from a setting: "\" becomes "/" and existing components are found
// without regard to case.
std::string cheminDeReglage(const std::string& valeur) {
  if (valeur.empty()) return valeur;
  std::string r = plat::resoudreChemin(valeur);
  retirerSeparateurFinal(&r);
  return r;
}

// The default sub-folder of directory key |cle|: its entry's, else the key.
std::string sousRepertoireDefaut(std::string_view cle) {
  if (const ReglageRepertoire* r = TrouverRepertoire(cle)) return std::string(r->sousDossier);
  return std::string(cle);
}

// The value of directory key |cle|, text of kCheminMax, |defaut| when missing.
std::string lireRepertoire(std::string_view cle, std::string_view defaut) {
  return plat::lireProfil(FichierConfig(), kSectionRepertoires, cle, defaut, kCheminMax);
}

}  // namespace

std::string AssainirNomDossier(std::string_view nom) {
  std::string r(nom);
  for (char& c : r) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  for (std::size_t i = 0; i + 1 < r.size(); ++i) {
    if (r[i] == '.' && r[i + 1] == '.') {
      std::size_t j = i;
      while (j < r.size() && r[j] == '.') r[j++] = '_';
      i = j;
    }
  }
  if (r == ".") r = "_";
  return r;
}

std::string IdentifiantPraticien() {
  std::string id = Lire(kPSIdentifiant);
  if (id.empty()) id = Lire(kPSIdentifiantCompte);
  return AssainirNomDossier(id);
}

std::string RepertoireInterface() {
  std::string d = dossier();
  std::string v = lireRepertoire("Interface", d);
  retirerSeparateurFinal(&v);
  if (v == "~") v = d + "/~";
  if (!v.empty() && v.back() == '~') {
    v.pop_back();
    v += AssainirNomDossier(g_config.identifiantInstance);
    std::string r = cheminDeReglage(v);
    // A folder that cannot be made fails the exchange files' writes, which say so.
    if (!r.empty() && !plat::existeDossier(r)) (void)plat::creerDossier(r, true);
    return r;
  }
  return cheminDeReglage(v);
}

std::string CheminInterface(std::string_view nomFichier) {
  return RepertoireInterface() + "/" + nomSur(nomFichier);
}

bool ExisteInterface(std::string_view nomFichier) {
  return plat::existeFichier(CheminInterface(nomFichier));
}

bool SupprimerInterface(std::string_view nomFichier, std::string* err) {
  std::string chemin = CheminInterface(nomFichier);
  bool absent = false;
  if (!plat::supprimerFichier(chemin, err, &absent)) return absent;
  NoterSuppressionFichier(chemin);
  return true;
}

std::string RepertoireTravail(std::string_view cle) {
  if (plat::egalSansCasse(cle, "Interface")) return RepertoireInterface();
  if (plat::egalSansCasse(cle, "API")) return RepertoiresSesamActuels().api;
  if (plat::egalSansCasse(cle, "APIConf")) return RepertoiresSesamActuels().apiConf;
  std::string d = dossier();
  std::string sous = sousRepertoireDefaut(cle);
  std::string defaut;
  if (plat::egalSansCasse(cle, "Archive"))
    defaut = d + "/" + DateDuJour();
  else
    defaut = sous.empty() ? d : d + "/" + sous;

  std::string v = lireRepertoire(cle, defaut);
  retirerSeparateurFinal(&v);
  if (v == "#") v = (sous.empty() ? d : d + "/" + sous) + "/#";
  // CV and Types test the folder without the practitioner's part.
  std::string pourTest;
  if (!v.empty() && v.back() == '#') {
    v.pop_back();
    pourTest = v;
    retirerSeparateurFinal(&pourTest);
    v += IdentifiantPraticien();
  }
  std::string r = cheminDeReglage(v);
  bool ps = plat::egalSansCasse(cle, "PS");
  bool cvOuTypes = plat::egalSansCasse(cle, "CV") || plat::egalSansCasse(cle, "Types");
  if (ps || cvOuTypes) {
    std::string teste = cvOuTypes && !pourTest.empty() ? cheminDeReglage(pourTest) : r;
    if (!plat::existeDossier(teste)) return RepertoireInterface();
  }
  return r;
}

std::string CheminTravail(std::string_view cle, std::string_view nomFichier) {
  return RepertoireTravail(cle) + "/" + nomSur(nomFichier);
}

// ---- SESAM-Vitale directories and settings -----------------------------------------

namespace {

// The folder standing for %ProgramFiles(x86)% and %ProgramFiles%; empty when
// the substitute libraries have no folder.
std::string dossierProgrammes() {
  const char* e = std::getenv("QUORVANE_SESAM_DIR");
  if (!e || !*e) return {};
  std::string d = e;
  retirerSeparateurFinal(&d);
  return d;
}

struct BasesSesam {
  std::string configuration;  // <module folder>/santesocial/fsv/<Version>
  std::string bibliotheques;  // $QUORVANE_SESAM_DIR; empty without it
};

BasesSesam basesStandard() {
  std::string version = Lire(kVersionSesam);
  return {dossier() + "/santesocial/fsv/" + version, dossierProgrammes()};
}

// A key of the libraries' settings. A write that fails is not reported here:
// the library start that then misses the key reports it.
void PoserCleSesam(std::string_view section, std::string_view cle, std::string_view valeur,
                   std::string_view fichier = {}) {
  (void)EcrireCle(section, cle, valeur, fichier);
}

// A folder of the libraries' standard tree. A folder that cannot be made is
// not reported here: the library start that then misses its files reports it.
void PoserDossierSesam(const std::string& chemin) {
  (void)plat::creerDossier(chemin, true);
}

// Creates the standard folders and writes the libraries' "sesam.ini" of the
// configuration base.
void preparerStandard(const BasesSesam& b) {
  if (b.bibliotheques.empty()) return;
  const std::string& lib = b.bibliotheques;
  const std::string& conf = b.configuration;
  PoserDossierSesam(lib + "/lib");
  PoserDossierSesam(lib + "/ssv");
  PoserDossierSesam(conf + "/conf");
  PoserDossierSesam(conf + "/adm");
  std::string ini = conf + "/conf/sesam.ini";
  PoserCleSesam(kSectionCommun, "RepertoireTravail", conf + "/adm", ini);
  PoserCleSesam(kSectionCommun, "RepertoireTable", lib + "/ssv", ini);
  PoserCleSesam(kSectionSsv, "RepertoireTable", lib + "/ssv", ini);
  PoserCleSesam(kSectionSsv, "tempoexclusivite", "500", ini);
  PoserCleSesam(kSectionSsv, "repetitionexclusivite", "10", ini);
  if (Lire(kSrtLib)) {
    PoserDossierSesam(lib + "/srt");
    PoserDossierSesam(conf + "/srt");
    PoserCleSesam(kSectionSrt, "RepertoireTable", lib + "/srt", ini);
    PoserCleSesam(kSectionSrt, "RepertoireModification", conf + "/srt", ini);
  }
  if (Lire(kStsLib)) {
    PoserDossierSesam(lib + "/sts");
    PoserCleSesam(kSectionSts, "RepertoireTable", lib + "/sts", ini);
  }
}

// The module's configuration file serves as the libraries' "sesam.ini".
void preparerEmbarque() {
  std::string simu = RepertoireTravail("Simulateur");
  std::string tables = RepertoireTravail("Tables");
  PoserCleSesam(kSectionCommun, "RepertoireTravail", simu);
  PoserCleSesam(kSectionCommun, "RepertoireTable", tables);
  PoserCleSesam(kSectionSsv, "RepertoireTable", tables);
  PoserCleSesam(kSectionSsv, "tempoexclusivite", "500");
  PoserCleSesam(kSectionSsv, "repetitionexclusivite", "10");
  PoserCleSesam(kSectionMgc, "RepertoireConfigTrace", tables);
  if (Lire(kSrtLib)) {
    PoserCleSesam(kSectionSrt, "RepertoireTable", tables);
    PoserCleSesam(kSectionSrt, "RepertoireModification", tables);
  }
  if (Lire(kStsLib)) PoserCleSesam(kSectionSts, "RepertoireTable", tables);
}

bool modeEmbarque() {
  return plat::existeFichier(CheminLibrairie(dossier() + "/lib", kLibrairieSSV));
}

// The library folder installed with the program, when its SSV library is
// there; empty otherwise.
std::string installationSesam() {
  std::string d = DossierLibrairiesInstallees();
  if (d.empty() || !plat::existeFichier(CheminLibrairie(d + "/lib", kLibrairieSSV))) return {};
  return d;
}

// The two simulated readers of the demo, as a calling program's set-up
// names them: the CPS on logical address 1, the Vitale card's reader on 0.
constexpr std::string_view kGalssDemo =
    "[CANAL1.PAD1.LAD_1]\r\nNomLAD=CPS\r\nLAD=1\r\n"
    "[CANAL1.PAD1.LAD_2]\r\nNomLAD=VITALE\r\nLAD=0\r\n";

// With the installed substitutes, a module folder that lacks them gets a copy
// of the demo's simulated readers (the reads write their try counters there),
// its tables and a "galss.ini" naming the two readers; what exists is kept.
// A copy that fails is traced by the read that then misses it.
void semerDemo() {
  std::string demo = DossierDonneesInstallees();
  if (demo.empty() || !plat::existeDossier(demo + "/demo")) return;
  demo += "/demo";
  const char* env = std::getenv("QUORVANE_SIMU_DIR");
  std::string simu = env && *env ? std::string(env) : dossier() + "/simu";
  retirerSeparateurFinal(&simu);
  if (!plat::existeDossier(simu)) (void)plat::copierDossier(demo, simu);
  std::string tables = RepertoireTravail("Tables");
  if (!plat::existeDossier(tables)) (void)plat::copierDossier(demo + "/Tables", tables);
  std::string galss = plat::dossierWindows() + "/galss.ini";
  if (!plat::existeFichier(galss)) (void)plat::remplacerFichier(galss, kGalssDemo);
}

RepertoiresSesam resoudreSesam(bool preparer) {
  RepertoiresSesam r;
  r.api = cheminDeReglage(lireRepertoire("API", ""));
  r.apiConf = cheminDeReglage(lireRepertoire("APIConf", r.api));
  if (!r.api.empty() || !r.apiConf.empty()) return r;

  BasesSesam b = basesStandard();
  if (modeEmbarque()) {
    if (preparer) {
      preparerStandard(b);
      preparerEmbarque();
    }
    r.api = r.apiConf = dossier();
    return r;
  }
  // Nothing else installed: the substitutes installed with the program, used
  // as the embedded ones are.
  if (std::string installe = b.bibliotheques.empty() ? installationSesam() : std::string();
      !installe.empty()) {
    if (preparer) {
      preparerEmbarque();
      semerDemo();
    }
    r.api = installe;
    r.apiConf = dossier();
    return r;
  }
  if (preparer) preparerStandard(b);
  std::string conf = b.configuration + "/conf";
  if (plat::existeDossier(conf)) r.apiConf = conf;
  if (!b.bibliotheques.empty() && plat::existeDossier(b.bibliotheques)) r.api = b.bibliotheques;
  return r;
}

// Replaces the first occurrence of |nom| by |valeur| when there is one.
void remplacerPremier(std::string* s, std::string_view nom, const std::string& valeur) {
  if (valeur.empty()) return;
  std::size_t p = s->find(nom);
  if (p != std::string::npos) s->replace(p, nom.size(), valeur);
}

}  // namespace

std::string CheminLibrairie(std::string_view dossier, const ReglageTexte& r) {
  std::string nom = Lire(r);
  if (nom.empty()) nom = r.defaut;
  for (char& c : nom)
    if (c == '\\') c = '/';
  if (nom[0] == '/') return plat::resoudreChemin(nom);
  std::string d(dossier);
  if (!d.empty() && d.back() != '/' && d.back() != '\\') d += '/';
  return plat::resoudreChemin(d + nom);
}

RepertoiresSesam ResoudreRepertoiresSesam() {
  return resoudreSesam(true);
}

RepertoiresSesam RepertoiresSesamActuels() {
  return resoudreSesam(false);
}

std::string LireSesam(std::string_view section, std::string_view cle, std::string_view defaut,
                      std::size_t taille) {
  RepertoiresSesam r = RepertoiresSesamActuels();
  std::string fichier;
  if (r.api.empty()) {
    fichier = plat::dossierWindows() + "/sesam.ini";
  } else {
    fichier = r.apiConf + "/sesam.ini";
    if (!plat::existeFichier(fichier)) fichier = r.apiConf + "/" + nomDe(FichierConfig());
  }
  std::string v = plat::lireProfil(fichier, section, cle, defaut, taille);
  std::string programmes = dossierProgrammes();
  remplacerPremier(&v, "%ProgramFiles(x86)%", programmes);
  remplacerPremier(&v, "%ProgramFiles%", programmes);
  remplacerPremier(&v, "%ALLUSERSPROFILE%", dossier());
  return v;
}

// ---- Date of the day ----------------------------------------------------------------

namespace {

// Two-digit years below this are 20xx, the others 19xx.
constexpr int kPivotAnnee = 50;

bool chiffres(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int nombre(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

bool dateValide(int annee, int mois, int jour) {
  static constexpr int kJours[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (annee < 1 || mois < 1 || mois > 12 || jour < 1 || jour > kJours[mois - 1]) return false;
  bool bissextile = (annee % 4 == 0 && annee % 100 != 0) || annee % 400 == 0;
  return !(mois == 2 && jour == 29 && !bissextile);
}

std::string formater(int annee, int mois, int jour) {
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04d%02d%02d", annee, mois, jour);
  return tampon;
}

// The date of |v| as YYYYMMDD, or "" when it is none of the three forms.
std::string lireDate(std::string_view v) {
  int annee = 0, mois = 0, jour = 0;
  if (v.size() == 8 && chiffres(v)) {
    annee = nombre(v.substr(0, 4));
    mois = nombre(v.substr(4, 2));
    jour = nombre(v.substr(6, 2));
  } else if ((v.size() == 8 || v.size() == 10) && v[2] == '/' && v[5] == '/' &&
             chiffres(v.substr(0, 2)) && chiffres(v.substr(3, 2)) && chiffres(v.substr(6))) {
    jour = nombre(v.substr(0, 2));
    mois = nombre(v.substr(3, 2));
    annee = nombre(v.substr(6));
    if (v.size() == 8) annee += annee < kPivotAnnee ? 2000 : 1900;
  } else {
    return {};
  }
  if (!dateValide(annee, mois, jour)) return {};
  return formater(annee, mois, jour);
}

}  // namespace

std::string DateDuJour() {
  std::string v = Lire(kDateDuJour);
  std::string date = lireDate(v);
  if (!date.empty()) return date;
  plat::DateHeure maintenant = plat::horloge().maintenant();
  return formater(maintenant.annee, maintenant.mois, maintenant.jour);
}

// ---- Trace of the directories -------------------------------------------------------

std::vector<std::pair<std::string, std::string>> RepertoiresPourTrace() {
  struct Ligne {
    std::string_view libelle;
    const char* cle;
  };
  static constexpr Ligne kLignes[] = {
      {"Répertoire Paramètres : "_w, "Paramètres"_w.data()},
      {"Répertoire Tables : "_w, "Tables"},
      {"Répertoire Simulation : "_w, "Simulateur"},
      {"Répertoire PS : "_w, "PS"},
      {"Répertoire CV : "_w, "CV"},
      {"Répertoire Types : "_w, "Types"},
      {"Répertoire MAJ : "_w, "Mises_a_jour"},
      {"Répertoire Pages : "_w, "Pages"},
      {"Répertoire Certificats : "_w, "Certificats"},
      {"Répertoire FSE : "_w, "FSE"},
      {"Répertoire Lots : "_w, "Lots"},
      {"Répertoire Fichiers : "_w, "Fichiers"},
      {"Répertoire ARL : "_w, "ARL"},
      {"Répertoire PJ SCanORdo : "_w, "PJ"},
  };
  std::vector<std::pair<std::string, std::string>> v;
  v.emplace_back("Fichier de configuration : ", FichierConfig());
  v.emplace_back("Répertoire Interface : "_w, RepertoireInterface());
  for (const Ligne& l : kLignes) v.emplace_back(l.libelle, RepertoireTravail(l.cle));
  RepertoiresSesam s = RepertoiresSesamActuels();
  v.emplace_back("Répertoire API SV : "_w, s.api);
  v.emplace_back("Répertoire Conf. API SV : "_w, s.apiConf);
  return v;
}

}  // namespace qv
