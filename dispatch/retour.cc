// retour.cc - SSV_Retour: the result of an interaction through every channel.
#include "dispatch/retour.h"

#include <cstdio>
#include <string>
#include <utility>

#include "core/config.h"
#include "core/copydata_public.h"
#include "core/impression.h"
#include "core/interaction.h"
#include "core/lancement.h"
#include "core/reglages.h"
#include "dialogs/capture.h"
#include "dispatch/cycle.h"
#include "exchange/echange.h"
#include "exchange/erreurs.h"
#include "logs/trace.h"
#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "platform/processus.h"
#include "platform/texte.h"
#include "platform/ui.h"

namespace qv {

using namespace plat::litteraux;

namespace {

struct EtatRetour {
  CanauxRetour canaux;  // hooks of the remote servers and the template engine
  uint64_t nombre = 0;  // SSV_Retour calls so far
};

EtatRetour& Etat() {
  static EtatRetour e;
  return e;
}

// "Actions"/"After_<code>": "Hide..." hides the main frame window, "Show..."
// restores it.
void ActionApres(char code) {
  std::string action = Lire(kActionApres, code);
  if (action.starts_with("Hide"))
    plat::ui().montrer(plat::SW_HIDE, false);
  else if (action.starts_with("Show"))
    plat::ui().montrer(plat::SW_RESTORE, false);
}

// The result page from its template, when Export_Flux is on and a
// template exists for the result.
void ExporterPageResultat(const std::string& resultat) {
  if (!Lire(kExportFlux)) return;
  const std::string pages = RepertoireTravail("Pages");
  std::string modele;
  if (!plat::lireFichier(pages + "/" + NomModeleResultat(resultat, false), &modele) &&
      !plat::lireFichier(pages + "/" + NomModeleResultat(resultat, true), &modele))
    return;
  auto& developper = Etat().canaux.developperModele;
  if (!developper) {
    Tracer(plat::chaine("-->Export.html : moteur de pages non disponible"_w));
    return;
  }
  std::string err;
  if (!plat::remplacerFichier(CheminInterface(kNomExportHtml), developper(modele, resultat), &err))
    Tracer("-->Export.html : " + err);
}

constexpr std::string_view kTitreResultatNonEcrit = "Retour au programme appelant";

// A result that Param.par refused: the failure goes through the error report
// (Erreurs.par, the journal) and the result becomes "E" with the first error
// of the interaction, which is this one unless another came first.
std::string ResultatNonEcrit(const std::string& err) {
  auto& e = g_interaction;
  const std::string texte = plat::chaine("Résultat non écrit dans Param.par : "_w) + err;
  SSV_Err_MessageBox('P', kSansNumero, texte, kTitreResultatNonEcrit,
                     plat::MB_OK | plat::MB_ICONERROR);
  e.modeInitial = 0;  // the report keeps the flags of a step; this one has ended
  // Outside Interact_en_cours the report only shows its box: the error is
  // made pending here, so every channel still says "E".
  if (!e.erreurEnAttente) {
    e.erreurEnAttente = true;
    e.resultat = texte.substr(0, kResultatErreurMax);
  }
  e.sousCommande = 0;
  return "E" + e.resultat;
}

// The return program, started with its argument list.
void LancerProgrammeRetour(const std::string& resultat) {
  std::string application = Lire(kApplicationRetour);
  std::vector<std::string> arguments = ArgumentsRetourProgramme(application, resultat);
  if (arguments.empty()) return;
  plat::Lancement l;
  l.arguments = std::move(arguments);
  int code = 0;
  std::string err;
  if (plat::lanceur().lancer(l, &code, &err) == plat::Issue::Echec)
    Tracer("-->Application_retour : " + err);
}

}  // namespace

void InstallerCanauxRetour(CanauxRetour canaux) {
  Etat().canaux = std::move(canaux);
}

CanauxRetour& CanauxRetourInstalles() {
  return Etat().canaux;
}

uint64_t NombreRetours() {
  return Etat().nombre;
}

void ReinitialiserRetour() {
  Etat() = EtatRetour{};
}

std::string NomModeleResultat(std::string_view resultat, bool court) {
  std::string_view tete = resultat.substr(0, court ? 1 : 2);
  if (std::size_t pv = tete.find(';'); pv != std::string_view::npos) tete = tete.substr(0, pv);
  std::string nom = "Quorvane";
  for (char c : tete) {
    if (c == '&')
      nom += "&amp;";
    else if (c == '<')
      nom += "&lt;";
    else if (c == '>')
      nom += "&gt;";
    else
      nom += c;
  }
  return nom + ".htm";
}

std::vector<std::string> ArgumentsRetourProgramme(std::string_view application,
                                                  std::string_view resultat) {
  if (application.empty()) return {};
  std::string ligne =
      std::string(application) + std::string(kPrefixeRetourProgramme) + std::string(resultat);
  return plat::decouperLigneCommande(ligne);
}

std::string ConstruireResultat(char code, std::string_view message, unsigned char lettreMode) {
  auto& e = g_interaction;
  std::string resultat;
  if (e.erreurEnAttente) {
    resultat = "E" + e.resultat;
    return resultat;
  }
  if (Lire(kVersionRetour) > 0 && e.sousCommande != 0) resultat += static_cast<char>(lettreMode);
  resultat += code;
  resultat += message;
  return resultat;
}

void EnvoyerContexteFacture(plat::HWND fenetre) {
  if (fenetre == 0) return;
  std::string bloc = BlocContexteFacture();
  bloc.resize(QV_CONTEXTE_TAILLE, '\0');
  plat::COPYDATASTRUCT cds{};
  cds.dwData = kDonneesContexteFacture;
  cds.cbData = static_cast<uint32_t>(bloc.size());
  cds.lpData = bloc.data();
  plat::boucle().envoyer(fenetre, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&cds));
}

void SSV_Retour(char code, std::string_view message) {
  auto& e = g_interaction;
  auto& canaux = Etat().canaux;
  ++Etat().nombre;

  // Trace and journal.
  std::string ligne =
      plat::formater(">> SSV_Retour : code=%c, hwndReturn=%ld, Mode_SSV=%lu", code,
                     static_cast<long>(e.hwndRetour), static_cast<unsigned long>(e.modeSsv));
  std::string suite;
  if ((e.modeSsv & kModeAppelant) == 0) suite += "-->Rien";
  if (e.hwndRetour != 0) suite += "-->Notification";
  Tracer("\n\n");
  Tracer(ligne + suite);
  Journaliser('-', ligne, suite);

  // Captured dialogs outlive the interaction only while one waits for its
  // answer.
  FinInteractionDialogues();

  // The letter of the interaction's flags.
  unsigned char lettreMode = LettreDuMode(e.modeInitial);
  e.modeInitial = 0;

  // A caller's result is built and written to Param.par before any
  // channel tells it: a write that fails makes it "E", everywhere.
  const bool appelant = (e.modeSsv & kModeAppelant) != 0;
  // The instant of the result, before any channel tells it: a launch made
  // earlier was made while this interaction ran.
  if (appelant) {
    e.finAppelantConnue = true;
    e.ticFinAppelant = plat::horloge().tic();
  }
  std::string resultat;
  if (appelant) {
    resultat = ConstruireResultat(code, message, lettreMode);
    if (e.erreurEnAttente || Lire(kVersionRetour) <= 0) e.sousCommande = 0;
    std::string err;
    if (!EcrireRetourParam(resultat, &err)) resultat = ResultatNonEcrit(err);
  }
  const bool enErreur = e.erreurEnAttente;
  if (appelant) e.erreurEnAttente = false;

  // Show actions and notification, for a caller without a return message.
  const char codeVu = enErreur ? 'E' : code;
  const bool retourEnregistre = e.hwndRetour != 0 && e.messageRetour != 0;
  if (!retourEnregistre) {
    ActionApres(codeVu);
    if (e.hwndNotification != 0 && e.messageNotification != 0)
      plat::boucle().poster(e.hwndNotification, e.messageNotification, 0,
                            static_cast<unsigned char>(codeVu));
  }

  // Nothing more outside a caller's interaction.
  if (!appelant) return;

  // The closing flag files.
  MarquerFinInteraction();

  // The TCP answer, with the invoice context for the notification window.
  if (canaux.requeteTcpEnAttente && canaux.requeteTcpEnAttente()) {
    if (canaux.repondreTcp) canaux.repondreTcp("OK/" + resultat + "\r\n.\r\n");
    EnvoyerContexteFacture(e.hwndNotification);
  }

  // The result page.
  ExporterPageResultat(resultat);

  // The HTTP or SOAP answer.
  if (canaux.requeteHttpEnAttente && canaux.requeteHttpEnAttente() && canaux.repondreHttp)
    canaux.repondreHttp(resultat);

  // The result text and the return message.
  if (retourEnregistre) {
    e.resultat = resultat.substr(0, kResultatMax);
    plat::boucle().poster(e.hwndRetour, e.messageRetour, 0,
                          static_cast<unsigned char>(resultat[0]));
  }

  // The return program.
  LancerProgrammeRetour(resultat);

  // The interaction is over, and its flags with it, whatever bits its
  // steps left set: the next request must not be read as this one. A
  // background letter accepted meanwhile and a close request keep theirs.
  e.modeSsv &= kBitsArrierePlan | kModeFermer;
  g_dispatch.etapesPostees.clear();
  e.parametre.clear();
  e.hwndRetour = 0;
  e.messageRetour = 0;
}

}  // namespace qv
