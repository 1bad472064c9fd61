#include "logs/logs.h"

#include "logs/masque.h"
#include "logs/panneau.h"

namespace qv {

EtatLogs g_logs;

void ReinitialiserLogs() {
  OublierSecrets();
  DetruirePanneaux();
  g_logs.panneauTrace = 0;
  g_logs.panneauJournal = 0;
  g_logs.auxiliaire.clear();
  g_logs.auxiliaireMasque = false;
  g_logs.journalSignale = false;
  g_logs.messageEtat.clear();
}

}  // namespace qv
