/*
 * Checks Base64 encoding into CRLF-ended lines and its strict decoding, parsing of received
 * messages as servers deliver them, and a compose-then-parse round trip, with each case named by
 * SCOPED_TRACE.
 */
#include "teletrans/mime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(Mime, LignesBase64De57Octets) {
  std::string kLigne58;  // 57 bytes "AAA..." make 76 characters
  // 19 groups of 4 make the 76-character line that 57 bytes (19 × 3) encode to.
  for (int i = 0; i < 19; ++i) kLigne58 += "QUFB";
  struct Cas {
    const char* id;
    std::string octets, attendu;
  };
  // 58 bytes: the first 57 fill one line, and the last one gives a group padded with two '='.
  const std::vector<Cas> cas = {
      {"vide", "", ""},
      {"un", "M", "TQ==\r\n"},
      {"deux", "Ma", "TWE=\r\n"},
      {"trois", "Man", "TWFu\r\n"},
      // 58 bytes: a full line of 76 characters, then 4 with two fill characters.
      {"58", std::string(58, 'A'), kLigne58 + "\r\nQQ==\r\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(EncoderBase64(c.octets), c.attendu);
    std::string retour;
    ASSERT_TRUE(DecoderBase64(c.attendu, &retour));
    EXPECT_EQ(retour, c.octets);
  }
  std::string x;
  // Each one breaks a different rule: a short group, three fill characters, data after padding, a
  // character outside the alphabet, a lone character.
  for (const char* faux : {"TQ=", "T===", "TQ==TQ==", "TQ*=", "T"}) {
    SCOPED_TRACE(faux);
    EXPECT_FALSE(DecoderBase64(faux, &x));
  }
}

TEST(Mime, LitCeQueLivrentLesServeurs) {
  // LF line ends, a folded header, a bare boundary, a nested part, a text
  // part without a name, quoted-printable.
  const std::string m =
      "Subject: retour\n de caisse\nContent-Type: multipart/mixed;\n boundary=ext\n\n"
      "preambule\n--ext\nContent-Type: text/plain\n\nbonjour\n--ext\n"
      "Content-Type: multipart/alternative; boundary=\"int\"\n\n--int\n"
      "Content-Type: application/octet-stream; name=\"A.arl\"\n"
      "Content-Transfer-Encoding: base64\n\nYWJj\n--int--\n--ext\n"
      "Content-Disposition: attachment; filename=B.rsp\n"
      "Content-Transfer-Encoding: quoted-printable\n\nx=3Dy=\nz\n--ext--\n";
  MessageRecu r;
  std::string e;
  ASSERT_TRUE(AnalyserMessage(m, &r, &e)) << e;
  EXPECT_EQ(r.sujet, "retour de caisse");
  // Only named attachments count, so the unnamed text part is left out.
  ASSERT_EQ(r.pieces.size(), 2u);
  EXPECT_EQ(r.pieces[0].nom, "A.arl");
  EXPECT_EQ(r.pieces[0].octets, "abc");
  EXPECT_EQ(r.pieces[1].nom, "B.rsp");
  // =3D gives '=', and a line-final '=' is a soft break joining the two lines.
  EXPECT_EQ(r.pieces[1].octets, "x=yz");
  // Refused: no body, no boundary parameter, a boundary never found, an invalid Base64 body.
  for (const char* faux : {"Subject: x\r\n", "Content-Type: multipart/mixed\r\n\r\nx\r\n",
                           "Content-Type: multipart/mixed; boundary=b\r\n\r\nsans frontiere\r\n",
                           "Content-Disposition: attachment; filename=F\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n***\r\n"}) {
    SCOPED_TRACE(faux);
    EXPECT_FALSE(AnalyserMessage(faux, &r));
  }
}

// What the kit composes reads back whole, an empty file included.
TEST(Mime, UnMessageComposeSeRelitPieceAPiece) {
  // The middle file holds a NUL, a CRLF, the "=_f" delimiter text and 0xFF; its length of 8 keeps
  // the NUL.
  const std::vector<PieceJointe> pieces = {
      {"VIDE.arl", ""}, {"A.b2", std::string("\x00\r\n--=_f\xff", 8)}, {"B.rsp", "1"}};
  MessageRecu r;
  std::string e;
  ASSERT_TRUE(
      AnalyserMessage(ComposerMessage({"a@b", "c@d", "s", "d", "<i@b>"}, pieces, "=_f"), &r, &e))
      << e;
  ASSERT_EQ(r.pieces.size(), pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(pieces[i].nom);
    EXPECT_EQ(r.pieces[i].nom, pieces[i].nom);
    EXPECT_EQ(r.pieces[i].octets, pieces[i].octets);
  }
}

}  // namespace
}  // namespace qv
