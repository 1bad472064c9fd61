// auxiliaire.h - the auxiliary trace file and the request captures.
//
// One auxiliary trace file at a time for the whole program (the request
// capture "Requete.txt", the unmatched acknowledgement report, the invoice CSV
// trace, the list of installed files): opening one closes the one that is
// open. Every write is an append of whole pieces, masked first (masque.h), so
// no capture ever holds the cardholder's PIN. A reader may read or move the
// file between writes.
#ifndef QUORVANE_LOGS_AUXILIAIRE_H_
#define QUORVANE_LOGS_AUXILIAIRE_H_

#include <string>
#include <string_view>

namespace qv {

// What ends each capture in "Requete.txt".
inline constexpr std::string_view kFinRequeteTcp = "\r\n*======================================*";
inline constexpr std::string_view kFinRequeteWeb = "\r\n*--------------------------------------*";
inline constexpr std::string_view kFinReponseWeb = "\r\n*======================================*";
inline constexpr std::string_view kNomCaptureRequetes = "Requete.txt";

// Opens |nom| in the module's folder, or in |dossier|: closes the file that is
// open, creates the new one when missing and, when it is not empty, writes
// "\r\n" so what follows starts on a new line. False when it cannot be
// written (nothing is then open).
bool OuvrirTraceAuxiliaire(std::string_view nom);
bool OuvrirTraceAuxiliaire(std::string_view dossier, std::string_view nom);

// Appends bytes, or a decimal ("%ld"), to the open file. False when none is
// open or the write failed.
bool EcrireTraceAuxiliaire(std::string_view octets);
bool EcrireTraceAuxiliaireDecimal(long n);

// Closes the open file (nothing when none is).
void FermerTraceAuxiliaire();

// Path of the open file; empty when none is.
const std::string& TraceAuxiliaireOuverte();

// Captures into "Requete.txt" in the module's folder, each through its own
// open and close, only when its switch of "Paramètres" is on:
// - Request: a whole request received by the TCP server;
// - Web_request: an HTTP request up to, not including, its first "\r\n\r\n";
// - Web_response: an HTTP response's head, up to its first "\r\n\r\n".
// True when the switch is off or the capture was written.
bool CapturerRequeteTcp(std::string_view requete);
bool CapturerRequeteWeb(std::string_view requete);
bool CapturerReponseWeb(std::string_view reponse);

}  // namespace qv

#endif  // QUORVANE_LOGS_AUXILIAIRE_H_
