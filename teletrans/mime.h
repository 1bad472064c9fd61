// mime.h - mail messages with attached files: Base64, the message a kit or
// the mail client sends, and the attachments of a message received.
//
// A message is RFC 5322 text with CRLF line ends. Each attachment is a part
// "application/octet-stream" in Base64, 76 characters per line (57 bytes),
// named by its file name. Reading accepts what mail servers deliver: folded
// header lines, LF or CRLF, quoted or bare parameters, nested multipart
// parts, Base64, quoted-printable or plain bodies. Reading never trusts a
// length: it works on the bytes it has and refuses what it cannot place.
#ifndef QUORVANE_TELETRANS_MIME_H_
#define QUORVANE_TELETRANS_MIME_H_

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Base64 of |octets| (standard alphabet, "=" fill), cut into lines of
// 76 characters each ended by CRLF; the last line also ends with CRLF.
std::string EncoderBase64(std::string_view octets);
// The bytes of Base64 |texte|; line ends and blanks are skipped. False on any
// other character or a wrong fill.
bool DecoderBase64(std::string_view texte, std::string* octets);

struct PieceJointe {
  std::string nom;     // the file name, as the message gives it
  std::string octets;  // its bytes
};

struct EnteteMessage {
  std::string de, a, sujet, date, identifiant;  // From, To, Subject, Date, Message-ID
};

// The message: the headers, then one part per attachment, separated by
// |frontiere| (which must not occur in the Base64 text: use a character
// outside its alphabet, such as "=" or "_").
std::string ComposerMessage(const EnteteMessage& entete, const std::vector<PieceJointe>& pieces,
                            std::string_view frontiere);

struct MessageRecu {
  std::string sujet;
  std::vector<PieceJointe> pieces;  // parts that carry a file name
  // A notice of non-delivery: a delivery report ("multipart/report;
  // report-type=delivery-status") whose status says "Action: failed";
  // |sujetNonRemis| is the Subject of the message it returns (its
  // "message/rfc822" or "text/rfc822-headers" part), "" when it returns none.
  bool avisNonRemise = false;
  std::string sujetNonRemis;
  // A service message of the network: a message whose own header carries
  // "X-Service-Code-Rejet". The subject of the mail it answers, the code and
  // its label are the headers X-Service-In-Reply-To, X-Service-Code-Rejet
  // and X-Service-Lib-Rejet.
  bool service = false;
  std::string serviceEnReponseA, serviceCode, serviceLibelle;
};

// The attachments of |octets|. False with *err when the message cannot be
// read (no header end, a multipart without its boundary, a body that does not
// decode).
bool AnalyserMessage(std::string_view octets, MessageRecu* m, std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_TELETRANS_MIME_H_
