/*
 * Holds the two process-wide sinks behind Tracer and Journaliser; each call forwards its line to
 * the installed function, and drops it while that function is empty.
 */
#include "core/logs/trace.h"

#include <utility>

namespace qv {

namespace {
std::function<void(std::string_view)> g_trace;
std::function<void(char, std::string_view)> g_journal;
}  // namespace

void Tracer(std::string_view ligne) {
  if (g_trace) g_trace(ligne);
}

void Journaliser(char marque, std::string_view ligne) {
  if (g_journal) g_journal(marque, ligne);
}

void InstallerSortieTrace(std::function<void(std::string_view)> trace) { g_trace = std::move(trace); }

void InstallerSortieJournal(std::function<void(char, std::string_view)> journal) {
  g_journal = std::move(journal);
}

}  // namespace qv
