// logs.h - the process-wide state of the trace and journal logs.
//
// One record for the panes, the journal writers, the auxiliary trace file and
// the registered secrets, with its reset routine so tests start clean. The
// operations live in panneau.h, journal.h, auxiliaire.h, masque.h and trace.h.
#ifndef QUORVANE_LOGS_LOGS_H_
#define QUORVANE_LOGS_LOGS_H_

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "logs/masque.h"
#include "logs/panneau.h"

namespace qv {

struct EtatLogs {
  std::array<std::unique_ptr<PanneauTexte>, kPanneauxMax> panneaux;  // slot i is pane id i + 1
  std::function<bool(std::size_t)> croissance;  // test seam for pane growth; empty: real memory
  int panneauTrace = 0;    // id of the command window's trace pane; 0 until first traced
  int panneauJournal = 0;  // id of the journal viewer's pane; 0 while it is closed
  std::array<std::string, kSecretsMax> secrets;  // masked texts; empty slots are free
  std::string auxiliaire;         // path of the open auxiliary trace file; empty when closed
  bool auxiliaireMasque = false;  // a "Code porteur : " run continues in that file
  bool journalSignale = false;    // an unwritable log file was reported (once per process)
  std::string messageEtat;        // last text for the main window's status bar
  bool traceActive = false;       // the command window's trace pane is on ("Terminal"/Analyse)
};

extern EtatLogs g_logs;

// Frees every pane, wipes every secret, closes the auxiliary trace file and
// forgets that a log file was reported unwritable.
void ReinitialiserLogs();

}  // namespace qv

#endif  // QUORVANE_LOGS_LOGS_H_
