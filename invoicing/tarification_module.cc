// tarification_module.cc - the rules engine and the pricing wired to the
// module's reports.
#include "invoicing/tarification_module.h"

#include "core/config.h"
#include "core/interaction.h"
#include "core/reglages.h"
#include "dialogs/capture.h"
#include "dialogs/controleur.h"
#include "dialogs/dialogue.h"
#include "exchange/erreurs.h"
#include "invoicing/facture.h"
#include "invoicing/prix.h"
#include "logs/journal.h"
#include "logs/trace.h"
#include "platform/ui.h"

namespace qv {

namespace {

ReglagesPrix ReglagesDuModule() {
  return ReglagesPrix{g_facture.source};
}

// Records the answer |oui| to a question that was not shown.
void NoterReponse(std::string_view message, std::string_view titre, bool oui) {
  bool reponse = oui;
  (void)PoserQuestion(message, titre,
                      plat::MB_YESNO | plat::MB_ICONQUESTION | (oui ? 0u : kStyleBouton2ParDefaut),
                      false, &reponse);
}

}  // namespace

ReponseQuestion QuestionTarification(std::string_view message, std::string_view titre,
                                     bool defaut) {
  const unsigned style =
      plat::MB_YESNO | plat::MB_ICONQUESTION | (defaut ? 0u : kStyleBouton2ParDefaut);
  if (!g_interaction.interactEnCours) {
    bool oui = defaut;
    (void)PoserQuestion(message, titre, style, true, &oui);
    return oui ? ReponseQuestion::Oui : ReponseQuestion::Non;
  }
  if (Lire(kCaptureDialogues)) {
    SSVDlgBox_Reinitialiser();
    SSVDlgBox_Titre(titre);
    SSVDlgBox_Taille(240, 60);
    SSVDlgBox_Labels(1);
    SSVDlgBox_Label(0, message);
    SSVDlgBox_LabelRect(0, 10, 10, 220, 20);
    SSVDlgBox_Boutons("Oui", "Non");
    if (SSVDlgBox_Executer(titre) == kDialogueAccepte) {
      NoterReponse(message, titre, true);
      return ReponseQuestion::Oui;
    }
    // Exported and waiting for the caller: the interaction ends in error.
    if (g_capture.enAttente) return ReponseQuestion::Interrompue;
    NoterReponse(message, titre, false);
    return ReponseQuestion::Non;
  }
  NoterReponse(message, titre, defaut);
  // The answer nobody gave is the journal's too.
  const std::string reponse = std::string(message) + (defaut ? " -> Oui" : " -> Non");
  Tracer(plat::chaine("Question sans réponse de l'appelant : "_w) + std::string(titre) + " : " +
         reponse);
  (void)EcrireJournal("Question sans réponse de l'appelant :"_w, titre, reponse);
  return defaut ? ReponseQuestion::Oui : ReponseQuestion::Non;
}

DialogueRegles DialogueDuModule() {
  DialogueRegles d;
  d.silencieux = g_interaction.interactEnCours;
  d.source = g_facture.source;
  const bool afficher = !g_interaction.interactEnCours;
  d.demander = [](std::string_view message, std::string_view titre, bool* oui) {
    // A rule's own question ("Une D.E.P. est-elle nécessaire ?") defaults to
    // its first button; forcing a rule is never the default.
    const bool forcage =
        message.size() >= kQuestionForcage.size() &&
        message.substr(message.size() - kQuestionForcage.size()) == kQuestionForcage;
    const ReponseQuestion r = QuestionTarification(message, titre, !forcage);
    *oui = r == ReponseQuestion::Oui;
    return r != ReponseQuestion::Interrompue;
  };
  d.noter = [](std::string_view message, std::string_view titre, bool oui) {
    // Not shown: the default of the first button records the answer yes.
    bool reponse = oui;
    (void)PoserQuestion(message, titre, plat::MB_YESNO | plat::MB_ICONQUESTION, false, &reponse);
  };
  d.signaler = [afficher](std::string_view message, std::string_view titre, uint16_t code,
                          bool avertissement) {
    if (avertissement) {
      (void)EnregistrerSignalement(message, titre, plat::MB_OK | plat::MB_ICONWARNING, afficher);
      return;
    }
    // One error of a command holds "Erreur"; each rule that fails after it
    // is still reported, in "Signalements".
    if (g_interaction.interactEnCours && g_interaction.erreurEnAttente) {
      (void)EnregistrerSignalement(message, titre, plat::MB_OK | plat::MB_ICONERROR, false);
      return;
    }
    (void)SSV_Err_MessageBox('C', code, message, titre, plat::MB_OK | plat::MB_ICONERROR);
  };
  return d;
}

bool TarificationModule::verifierActe(TamponSsv& t, int acte, uint16_t detail,
                                      std::string* message) {
  VueFacture v;
  int i = -1;
  if (LireVueFacture(t.octets, &v)) i = IndiceActe(v, acte, detail);
  if (i < 0) {
    *message = "Acte introuvable";
    return false;
  }
  VerdictRegles verdict = VerifierActeRegles(v, i, DialogueDuModule());
  if (!verdict.accepte) {
    *message = verdict.premierMessage;
    return false;
  }
  // The records follow the act's groups: deleting the act deletes them.
  TamponSsv copie = t;
  for (int code : verdict.enregistrements) {
    const std::size_t fin = t.octets.size();
    if (CreerGroupe(t, kGroupeEnregistrement, 2) != Edition::Faite ||
        DefinirChampA(t, fin, 1, std::to_string(acte)) != Edition::Faite ||
        DefinirChampA(t, fin, 2, std::to_string(code)) != Edition::Faite) {
      t = std::move(copie);
      *message = std::string(kMessageTampon);
      return false;
    }
  }
  return true;
}

bool TarificationModule::tarifierActe(TamponSsv& t, int acte, uint16_t detail, std::string* message,
                                      std::string* titre) {
  std::vector<MessagePrix> messages;
  std::string trace;
  const bool ok =
      TarifierActeFacture(t, acte, detail, ReglagesDuModule(), &messages, message, &trace, titre);
  if (!trace.empty()) Tracer(trace);
  const bool afficher = !g_interaction.interactEnCours;
  for (const MessagePrix& m : messages)
    if (!m.erreur)
      (void)EnregistrerSignalement(m.message, m.titre, plat::MB_OK | plat::MB_ICONWARNING,
                                   afficher);
  return ok;
}

bool TarificationModule::ajusterMontants(
    TamponSsv& t, std::vector<std::pair<std::string, std::string>>* avertissements,
    std::string* message) {
  std::vector<MessagePrix> messages;
  std::string trace;
  const bool exonere = ExonererFactureCcam(t, &trace);
  if (!trace.empty()) Tracer(trace);
  if (!exonere || !AjusterPAV(t, ReglagesDuModule(), &messages)) {
    *message = std::string(kMessageTampon);
    return false;
  }
  for (const MessagePrix& m : messages) avertissements->emplace_back(m.message, m.titre);
  return true;
}

TarificationModule& TarificationDuModule() {
  static TarificationModule t;
  return t;
}

}  // namespace qv
