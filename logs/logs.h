// logs.h - the process-wide state of the trace and journal logs.
//
// One record for the trace and journal panes' ids, the auxiliary trace file
// and the status text, with the reset routine of the whole log layer so tests
// start clean. The pane table belongs to panneau.cc and the registered
// secrets to masque.cc; the operations live in panneau.h, journal.h,
// auxiliaire.h, masque.h and trace.h.
#ifndef QUORVANE_LOGS_LOGS_H_
#define QUORVANE_LOGS_LOGS_H_

#include <string>

namespace qv {

struct EtatLogs {
  int panneauTrace = 0;           // id of the command window's trace pane; 0 until first traced
  int panneauJournal = 0;         // id of the journal viewer's pane; 0 while it is closed
  std::string auxiliaire;         // path of the open auxiliary trace file; empty when closed
  bool auxiliaireMasque = false;  // a "Code porteur : " run continues in that file
  bool journalSignale = false;    // an unwritable log file was reported (once per process)
  std::string messageEtat;        // last text for the main window's status bar
  bool traceActive = false;       // the command window's trace pane is on ("Terminal"/Analyse)
};

extern EtatLogs g_logs;

// Frees every pane and its growth seam, wipes every secret, closes the auxiliary trace file and
// forgets that a log file was reported unwritable.
void ReinitialiserLogs();

}  // namespace qv

#endif  // QUORVANE_LOGS_LOGS_H_
