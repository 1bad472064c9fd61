// choix_kit.cc - the kit choice, the switch, the mailbox dialogs.
//
// Map: the kits and their files; the switch; the choice dialog; the mailbox
// dialogs; the commands.
#include "teletrans/choix_kit.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/config.h"
#include "core/facade.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "exchange/erreurs.h"
#include "logs/journal.h"
#include "platform/fichiers.h"
#include "platform/processus.h"
#include "platform/profil.h"
#include "platform/ui.h"
#include "teletrans/commun.h"
#include "teletrans/descripteurs.h"
#include "teletrans/kit.h"

namespace qv {

namespace {

constexpr std::string_view kLibellesKits[] = {" Cegetel RSS", " Orange (Wanadoo) Santé"_w,
                                              " Internet"};
// The Orange dialog's password is eight characters.
constexpr std::size_t kMotDePasseOrangeMax = 8;
// The professional section name shown: 10 characters.
constexpr std::size_t kSectionPSMax = 10;
constexpr long kPortMax = 65535;

const ReglageTexte& ReglageDuKit(GenreKit k) {
  switch (k) {
    case GenreKit::Cegetel:
      return kModuleCegetel;
    case GenreKit::Orange:
      return kModuleWanadoo;
    default:
      return kModuleInternet;
  }
}

std::string FichierProgramme(std::string_view nom) {
  return plat::resoudreChemin(DossierKits() + "/" + std::string(nom));
}

// The kits' own mailbox files, in the program folder.
std::string FichierOrvik() {
  return FichierProgramme("Orvik.par");
}
std::string FichierWanadoo() {
  return FichierProgramme("Wanadoo.par");
}
std::string FichierRss() {
  return plat::resoudreChemin("rss.ini");
}

std::string Valeur(const std::string& fichier, std::string_view section, std::string_view cle) {
  const auto v = plat::chercherProfil(fichier, section, cle);
  return v ? *v : std::string();
}

std::string LireTexteDlg(int i) {
  std::string v;
  (void)SSVDlgBox_TexteLire(i, &v, TailleTamponTexte());
  return v;
}

// A label and its field on one line of a form.
void Ligne(int libelle, std::string_view texte, int y) {
  SSVDlgBox_Label(libelle, texte);
  SSVDlgBox_LabelRect(libelle, 10, y + 2, 120, 10);
}
void LigneTexte(int i, int libelle, std::string_view texte, std::string_view valeur, int y,
                std::size_t max = 0, bool masque = false) {
  Ligne(libelle, texte, y);
  SSVDlgBox_Texte(i, valeur);
  if (max) SSVDlgBox_TexteMax(i, max);
  SSVDlgBox_TexteMasque(i, masque);
  SSVDlgBox_TexteRect(i, 135, y, 140, 12, libelle);
}
void LigneEntier(int i, int libelle, std::string_view texte, long valeur, int y) {
  Ligne(libelle, texte, y);
  SSVDlgBox_Entier(i, valeur, kGenrePositif);
  SSVDlgBox_EntierRect(i, 135, y, 40, 12, libelle);
}

// The section a mailbox dialog writes to: "/" read as ".".
std::string SectionSaisie(std::string s) {
  std::replace(s.begin(), s.end(), '/', '.');
  return s;
}

}  // namespace

// ---- The kits and their files ---------------------------------------------------------------

std::string CheminDuKit(GenreKit k) {
  return DossierKits() + "/" + Lire(ReglageDuKit(k));
}

GenreKit KitCourant() {
  const std::string courant = CheminKit();
  for (GenreKit k : {GenreKit::Cegetel, GenreKit::Orange, GenreKit::Internet})
    if (plat::egalSansCasse(courant, CheminDuKit(k))) return k;
  return GenreKit::Aucun;
}

std::vector<std::string> FichiersDesKits() {
  std::vector<std::string> v;
  auto kit = [&v](const std::string& chemin) {
    v.push_back(plat::resoudreChemin(chemin));
    v.push_back(ProgrammeKit(chemin));
    v.push_back(FichierReglagesKit(chemin));
  };
  for (GenreKit k : {GenreKit::Cegetel, GenreKit::Orange, GenreKit::Internet}) kit(CheminDuKit(k));
  kit(CheminKit());
  v.push_back(FichierOrvik());
  v.push_back(FichierWanadoo());
  v.push_back(FichierRss());
  return v;
}

bool KitDisponible(GenreKit k) {
  return plat::existeFichier(ProgrammeKit(CheminDuKit(k)));
}

bool EcrireFichierKit(const std::string& chemin, std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& cles,
                      const std::vector<std::string>& retirees, std::string* err) {
  std::string octets;
  if (plat::existeFichier(chemin) && !plat::lireFichier(chemin, &octets, err)) return false;
  plat::DocumentProfil d = plat::DocumentProfil::analyser(octets);
  for (const auto& [cle, valeur] : cles)
    if (!d.ecrire(section, cle, valeur, err)) return false;
  for (const std::string& cle : retirees) d.supprimerCle(section, cle);
  // The kits' files hold the mailbox passwords: never readable by others.
  if (!plat::remplacerFichier(chemin, d.serialiser(), err, plat::kModePriveImpose)) return false;
  plat::viderCacheProfils();
  return true;
}

std::string AdresseBalPS() {
  const std::string ps = SectionProfessionnel();
  switch (KitCourant()) {
    case GenreKit::Cegetel: {
      const auto v = plat::chercherProfil(FichierRss(), ps, "MailAddr");
      return v ? *v : Valeur(FichierRss(), ps, "mailaddr");
    }
    case GenreKit::Orange:
      return Valeur(FichierWanadoo(), ps, "Mail_Addr");
    case GenreKit::Internet:
      return Valeur(FichierOrvik(), ps, "Mail_Addr");
    default:
      return {};
  }
}

plat::CompteCourrier CompteSmtpDuKit() {
  plat::CompteCourrier c;
  const std::string ps = SectionProfessionnel();
  switch (KitCourant()) {
    case GenreKit::Cegetel: {
      const auto v = plat::chercherProfil(FichierRss(), ps, "SmtpServer");
      c.serveur = v ? *v : Valeur(FichierRss(), ps, "smtpserver");
      break;
    }
    case GenreKit::Orange: {
      c.serveur = Lire(kServeurSMTPKit, FichierReglagesKit(CheminDuKit(GenreKit::Orange)));
      const std::string propre = Valeur(FichierWanadoo(), ps, "SMTP_server");
      if (!propre.empty()) c.serveur = propre;
      break;
    }
    case GenreKit::Internet: {
      const std::string ini = FichierReglagesKit(CheminDuKit(GenreKit::Internet));
      c.serveur = Valeur(FichierOrvik(), ps, "SMTP_server");
      c.identifiant = Valeur(FichierOrvik(), ps, "ESMTP_Login");
      c.motDePasse = Valeur(FichierOrvik(), ps, "ESMTP_Password");
      c.port = std::max(0, Lire(kPortSMTPKit, ini));
      c.tls = Lire(kSSLKit, ini);
      break;
    }
    default:
      break;
  }
  return c;
}

// ---- The switch ---------------------------------------------------------------------------

bool BasculerKit(GenreKit choisi) {
  const GenreKit courant = KitCourant();
  if (choisi == courant) return true;
  bool oui = false;
  (void)PoserQuestion(
      "Avez-vous vidé votre ancienne BAL RSS\nde tous les messages, ARL en cours ?"_w,
      "Basculement de kit de télétransmission"_w, plat::MB_YESNO | plat::MB_ICONQUESTION, true,
      &oui);
  if (!oui) return false;
  const int attente = LotsEnAttenteArl();
  if (attente > 0) {
    ErreurTeletransmission(plat::formater("%d lots envoyés n'ont pas reçu d'ARL"_w.data(), attente),
                           "Basculement impossible");
    return false;
  }
  const std::string ancien = FichierReglagesKit(CheminKit());
  const std::string nouveau = CheminDuKit(choisi);
  std::string numero = Lire(kNumeroKit, ancien);
  if (numero.empty()) numero = "0";
  std::string e;
  if (!EcrireCle(kApplicationTeletransmission.section, kApplicationTeletransmission.cle, nouveau)) {
    ErreurTeletransmission(nouveau, "Basculement impossible");
    return false;
  }
  if (!EcrireFichierKit(FichierReglagesKit(nouveau), kNumeroKit.section,
                        {{std::string(kNumeroKit.cle), numero}}, {}, &e))
    EcrireJournal("Fichier du kit non écrit"_w, FichierReglagesKit(nouveau), e);
  EcrireJournal("Basculement de kit de télétransmission"_w, nouveau);
  return true;
}

// ---- The choice dialog ----------------------------------------------------------------------

namespace {

// The kit ticked in the choice dialog; Aucun when none or several.
GenreKit KitCoche() {
  GenreKit r = GenreKit::Aucun;
  for (int i = 0; i < 3; ++i) {
    if (SSVDlgBox_CaseLire(i) == 0) continue;
    if (r != GenreKit::Aucun) return GenreKit::Aucun;
    r = static_cast<GenreKit>(i);
  }
  return r;
}

// The choice dialog: the kit chosen, or Aucun when cancelled.
GenreKit ChoisirKit() {
  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(kTitreChoixKit);
  SSVDlgBox_Taille(180, 80);
  SSVDlgBox_Cases(3, kIdCasesKit);
  const GenreKit courant = KitCourant();
  for (int i = 0; i < 3; ++i) {
    SSVDlgBox_CaseRect(i, kLibellesKits[i], 20, 10 + 12 * i, 140, 10, 0);
    SSVDlgBox_Case(i, static_cast<int>(courant) == i ? 1 : 0);
  }
  // Radio buttons: ticking one unticks the others. A captured answer sets
  // every box before this rule runs, so it is judged whole on OK instead.
  if (!(g_interaction.interactEnCours && Lire(kCaptureDialogues)))
    SSVDlgBox_RappelModification([](int id, std::vector<int>* controles) {
      const int i = id - kIdCasesKit;
      if (i < 0 || i >= 3 || g_dialogue.cases[static_cast<std::size_t>(i)].etat == 0) return;
      for (int k = 0; k < 3; ++k) {
        if (k == i || g_dialogue.cases[static_cast<std::size_t>(k)].etat == 0) continue;
        SSVDlgBox_Case(k, 0);
        controles->push_back(kIdCasesKit + k);
      }
    });
  // Only an installed kit can be chosen.
  SSVDlgBox_RappelValidation([](std::string* message) {
    const GenreKit k = KitCoche();
    if (k == GenreKit::Aucun || !KitDisponible(k)) {
      *message = "Erreur de saisie";
      return 0;
    }
    return 1;
  });
  if (SSVDlgBox_Executer(kTitreChoixKit) != kDialogueAccepte) return GenreKit::Aucun;
  return KitCoche();
}

// Command 26's end: the kit learns the professional and starts its set-up.
void InitialiserKit(GenreKit k) {
  const std::string chemin = CheminDuKit(k);
  std::string adeli = Lire(kPSADELI);
  std::replace(adeli.begin(), adeli.end(), '/', '.');
  std::string e;
  if (!EcrireFichierKit(FichierReglagesKit(chemin), kSectionParametres, {{"Identifiant", adeli}},
                        {}, &e))
    EcrireJournal("Fichier du kit non écrit"_w, FichierReglagesKit(chemin), e);
  const std::string programme = ProgrammeKit(chemin);
  if (!plat::existeFichier(programme)) return;
  plat::Lancement l;
  l.arguments = {programme, "U"};
  l.dossierCourant = g_config.dossierModule;
  int code = 0;
  if (plat::lanceur().lancer(l, &code, &e) != plat::Issue::Demarre)
    EcrireJournal("Lancement impossible"_w, programme, e);
}

}  // namespace

// ---- The mailbox dialogs --------------------------------------------------------------------

bool DialogueBalInternet() {
  const std::string ini = FichierReglagesKit(CheminDuKit(GenreKit::Internet));
  const std::string par = FichierOrvik();
  const std::string ps = SectionProfessionnel();
  const bool ssl = Lire(kSSLKit, ini);
  const int portPop = Lire(kPortPOPKit, ini), portSmtp = Lire(kPortSMTPKit, ini);
  const long popAffiche = portPop > 0 ? portPop : ssl ? 995 : 110;
  const long smtpAffiche = portSmtp > 0 ? portSmtp : ssl ? 465 : 25;

  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(kTitreBalInternet);
  SSVDlgBox_Taille(290, 190);
  SSVDlgBox_Labels(10);
  SSVDlgBox_Textes(8, kIdTextesKit);
  SSVDlgBox_Entiers(2, kIdEntiersKit);
  SSVDlgBox_Cases(1, kIdCasesKit);
  LigneTexte(0, 0, "N° PS (10 caractères)"_w, ps, 8, kSectionPSMax);
  LigneTexte(1, 1, "Serveur POP3", Valeur(par, ps, "POP_server"), 22);
  LigneEntier(0, 2, "Port POP3", popAffiche, 36);
  LigneTexte(2, 3, "Identifiant associé"_w, Valeur(par, ps, "POP_Login"), 50);
  LigneTexte(3, 4, "Mot de passe associé"_w, Valeur(par, ps, "POP_Password"), 64, 0, true);
  LigneTexte(4, 5, "Adresse BAL associée"_w, Valeur(par, ps, "Mail_Addr"), 78);
  LigneTexte(5, 6, "Serveur SMTP", Valeur(par, ps, "SMTP_server"), 92);
  LigneEntier(1, 7, "Port SMTP ", smtpAffiche, 106);
  LigneTexte(6, 8, "Identifiant ESMTP  (Néant sinon)"_w, Valeur(par, ps, "ESMTP_Login"), 120);
  LigneTexte(7, 9, "Mot de passe ESMTP  (Néant sinon)"_w, Valeur(par, ps, "ESMTP_Password"), 134, 0,
             true);
  SSVDlgBox_CaseRect(0, " Chiffrage SSL du canal (optionnel)", 10, 150, 200, 10, 10);
  SSVDlgBox_Case(0, ssl ? 1 : 0);
  SSVDlgBox_RappelValidation([](std::string* message) {
    if (SSVDlgBox_EntierLire(0) > kPortMax || SSVDlgBox_EntierLire(1) > kPortMax) {
      *message = "Erreur de saisie";
      return 0;
    }
    return 1;
  });
  if (SSVDlgBox_Executer(kTitreBalInternet) != kDialogueAccepte) return false;

  const std::string section = SectionSaisie(LireTexteDlg(0));
  static constexpr std::pair<int, std::string_view> kCles[] = {
      {1, "POP_server"},  {2, "POP_Login"},   {3, "POP_Password"},  {4, "Mail_Addr"},
      {5, "SMTP_server"}, {6, "ESMTP_Login"}, {7, "ESMTP_Password"}};
  std::vector<std::pair<std::string, std::string>> bal;
  for (const auto& [i, cle] : kCles) {
    const std::string v = LireTexteDlg(i);
    if (!v.empty()) bal.emplace_back(cle, v);
  }
  // A port shown by default is the protocol's: it is not stored.
  const long pop = SSVDlgBox_EntierLire(0), smtp = SSVDlgBox_EntierLire(1);
  const bool cocheSsl = SSVDlgBox_CaseLire(0) != 0;
  const bool garderPop = pop > 0 && (portPop > 0 || pop != popAffiche);
  const bool garderSmtp = smtp > 0 && (portSmtp > 0 || smtp != smtpAffiche);
  std::vector<std::pair<std::string, std::string>> reglages;
  std::vector<std::string> retirees;
  if (garderPop)
    reglages.emplace_back(kPortPOPKit.cle, std::to_string(pop));
  else
    retirees.emplace_back(kPortPOPKit.cle);
  if (garderSmtp)
    reglages.emplace_back(kPortSMTPKit.cle, std::to_string(smtp));
  else
    retirees.emplace_back(kPortSMTPKit.cle);
  if (cocheSsl)
    reglages.emplace_back(kSSLKit.cle, "O");
  else
    retirees.emplace_back(kSSLKit.cle);
  std::string e;
  bool ok = true;
  if (!section.empty() && !bal.empty()) ok = EcrireFichierKit(par, section, bal, {}, &e);
  ok = ok && EcrireFichierKit(ini, kSectionParametres, reglages, retirees, &e);
  if (!ok) ErreurTeletransmission(e, "Paramétrage non enregistré"_w);
  return ok;
}

bool DialogueBalOrange() {
  const std::string ini = FichierReglagesKit(CheminDuKit(GenreKit::Orange));
  const std::string par = FichierWanadoo();
  const std::string ps = SectionProfessionnel();

  SSVDlgBox_Reinitialiser();
  SSVDlgBox_Titre(kTitreBalOrange);
  SSVDlgBox_Taille(290, 120);
  SSVDlgBox_Labels(6);
  SSVDlgBox_Textes(6, kIdTextesKit);
  LigneTexte(0, 0, "N° PS (10 caractères) :"_w, ps, 8, kSectionPSMax);
  LigneTexte(1, 1, "Serveur SMTP :", Lire(kServeurSMTPKit, ini), 22);
  LigneTexte(2, 2, "Serveur POP :", Lire(kServeurPOPKit, ini), 36);
  LigneTexte(3, 3, "Login (ou identifiant) :", Valeur(par, ps, "POP_Login"), 50);
  LigneTexte(4, 4, "Mot de passe associé :"_w, Valeur(par, ps, "POP_Password"), 64,
             kMotDePasseOrangeMax, true);
  LigneTexte(5, 5, "Adresse BAL :", Valeur(par, ps, "Mail_Addr"), 78);
  if (SSVDlgBox_Executer(kTitreBalOrange) != kDialogueAccepte) return false;

  const std::string section = SectionSaisie(LireTexteDlg(0));
  if (section.empty()) return true;
  std::vector<std::pair<std::string, std::string>> serveurs, bal;
  if (!LireTexteDlg(1).empty()) serveurs.emplace_back(kServeurSMTPKit.cle, LireTexteDlg(1));
  if (!LireTexteDlg(2).empty()) serveurs.emplace_back(kServeurPOPKit.cle, LireTexteDlg(2));
  if (!LireTexteDlg(3).empty()) bal.emplace_back("POP_Login", LireTexteDlg(3));
  if (!LireTexteDlg(4).empty()) bal.emplace_back("POP_Password", LireTexteDlg(4));
  if (!LireTexteDlg(5).empty()) bal.emplace_back("Mail_Addr", LireTexteDlg(5));
  std::string e;
  bool ok = serveurs.empty() || EcrireFichierKit(ini, kSectionParametres, serveurs, {}, &e);
  ok = ok && (bal.empty() || EcrireFichierKit(par, section, bal, {}, &e));
  if (!ok) ErreurTeletransmission(e, "Paramétrage non enregistré"_w);
  return ok;
}

// ---- The commands ---------------------------------------------------------------------------

void CommandeChoisirKit(plat::HWND, int) {
  const GenreKit k = ChoisirKit();
  if (k == GenreKit::Aucun || !BasculerKit(k)) return;
  InitialiserKit(k);
}

void CommandeParametrerBal(plat::HWND, int) {
  const char preset = g_interaction.parametre.empty() ? '\0' : g_interaction.parametre[0];
  const GenreKit k = preset == 'W'   ? GenreKit::Orange
                     : preset == 'I' ? GenreKit::Internet
                                     : ChoisirKit();
  if (k == GenreKit::Aucun || !BasculerKit(k)) return;
  bool accepte = true;
  if (k == GenreKit::Internet) accepte = DialogueBalInternet();
  if (k == GenreKit::Orange) accepte = DialogueBalOrange();
  if (!accepte && g_interaction.interactEnCours)
    ErreurTeletransmission("Erreur de saisie", "Paramétrage non enregistré"_w);
}

std::vector<LigneCommande> CommandesKit() {
  return {
      {kCmdChoisirKit, CommandeChoisirKit},
      {kCmdParametrerBal, CommandeParametrerBal},
  };
}

}  // namespace qv
