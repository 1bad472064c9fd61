#include "logs/logs.h"

namespace qv {

EtatLogs g_logs;

void ReinitialiserLogs() {
  OublierSecrets();
  for (auto& p : g_logs.panneaux) p.reset();
  g_logs.croissance = {};
  g_logs.panneauTrace = 0;
  g_logs.panneauJournal = 0;
  g_logs.auxiliaire.clear();
  g_logs.auxiliaireMasque = false;
  g_logs.journalSignale = false;
  g_logs.messageEtat.clear();
}

}  // namespace qv
