// tarification_module.cc - the rules engine and the pricing wired to the
// module's reports.
#include "invoicing/tarification_module.h"

#include "core/interaction.h"
#include "core/logs/trace.h"
#include "exchange/erreurs.h"
#include "invoicing/facture.h"
#include "invoicing/prix.h"
#include "platform/ui.h"

namespace qv {

namespace {

ReglagesPrix ReglagesDuModule() {
  return ReglagesPrix{g_facture.source};
}

}  // namespace

DialogueRegles DialogueDuModule() {
  DialogueRegles d;
  d.silencieux = g_interaction.interactEnCours;
  d.source = g_facture.source;
  const bool afficher = !g_interaction.interactEnCours;
  d.demander = [afficher](std::string_view message, std::string_view titre, bool* oui) {
    (void)PoserQuestion(message, titre,
                        plat::MB_YESNO | plat::MB_ICONQUESTION | kStyleBouton2ParDefaut, afficher,
                        oui);
    return true;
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

bool TarificationModule::tarifierActe(TamponSsv& t, int acte, uint16_t detail,
                                      std::string* message) {
  std::vector<MessagePrix> messages;
  std::string trace;
  const bool ok =
      TarifierActeFacture(t, acte, detail, ReglagesDuModule(), &messages, message, &trace);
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
