// scanner_amc.h - the network scanner of 2D AMC codes (command 849).
//
// The scanner listens at "Scanner_Host":"Scanner_Port" (section
// "Paramètres"); the module connects, sends "QRV" and reads the answer up to
// the line "." ("\r\n.\r\n"). An answer "OK/" followed by the code is a
// reading, "OK/E" followed by a text the scanner's own error.
//
// Guarantees: every wait is bounded by "Scanner_Timeout" (the connection
// too); while nothing comes the user is asked whether to try again, and No
// sends "CANCEL"; an answer is read up to kReponseScannerMax bytes and a
// longer one is refused, so a peer that never ends its answer cannot grow
// the module's memory or hold it.
#ifndef QUORVANE_CARDS_SCANNER_AMC_H_
#define QUORVANE_CARDS_SCANNER_AMC_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The longest answer taken from the scanner, its end line included.
inline constexpr std::size_t kReponseScannerMax = 4096;
// What ends an answer.
inline constexpr std::string_view kFinReponseScanner = "\r\n.\r\n";

struct ParametresScanner {
  std::string hote;
  int port = 8080;
  int delaiSecondes = 10;
};

// The text of the answer |reponse| (its end line removed) after "OK/": true
// with *code; false when it does not begin with "OK/" or is an error "OK/E"
// (*erreur gets the scanner's text, empty otherwise).
bool InterpreterReponseScanner(std::string_view reponse, std::string* code, std::string* erreur);

// Asks the scanner for a code. True with *code; false when the connection
// failed (traced), the user gave up (after "CANCEL"), or the answer was not a
// reading (its error shown captioned "Erreur retour scanner").
bool AcquerirDatamatrix(const ParametresScanner& p, std::string* code);

}  // namespace qv

#endif  // QUORVANE_CARDS_SCANNER_AMC_H_
