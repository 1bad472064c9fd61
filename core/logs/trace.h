// trace.h - where the module's trace and journal lines go.
//
// The trace pane and the journals have their own layer; until it is in place
// every line goes to a replaceable sink, so the code that traces is written
// once and tests can read what was traced.
#ifndef QUORVANE_CORE_LOGS_TRACE_H_
#define QUORVANE_CORE_LOGS_TRACE_H_

#include <functional>
#include <string_view>

namespace qv {

// Appends |ligne| (Windows-1252, without line end) to the trace pane.
void Tracer(std::string_view ligne);

// Writes |ligne| to the journal with its marker character ('=' for an error
// report, as the journal's line format gives it).
void Journaliser(char marque, std::string_view ligne);

// Replaces the sinks (empty function: lines are dropped). For tests and for
// the logging layer when it starts.
void InstallerSortieTrace(std::function<void(std::string_view)> trace);
void InstallerSortieJournal(std::function<void(char, std::string_view)> journal);

}  // namespace qv

#endif  // QUORVANE_CORE_LOGS_TRACE_H_
