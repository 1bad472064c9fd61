// trame_test.cc - the framing of the TCP line protocol, split every way.
#include "remote/trame.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using qv::DecoupeurRequetes;
using qv::ElementTrame;

std::vector<std::string> Vus(const std::vector<ElementTrame>& v) {
  std::vector<std::string> r;
  for (const ElementTrame& e : v)
    r.push_back(e.genre == ElementTrame::TropLongue ? std::string("<trop longue>") : e.requete);
  return r;
}

// Whatever the cut, two requests and a too long one come out the same.
TEST(Trame, ToutDecoupageDonneLesMemesRequetes) {
  const std::string flux =
      "ECHO://a\r\n.\r\nWRITE://f/x\r\ny\r\n.\r\n" + std::string(40, 'z') + "\r\n.\r\n\r\n.\r\n";
  const std::vector<std::string> attendu = {"ECHO://a", "WRITE://f/x\r\ny", "<trop longue>", ""};
  for (std::size_t coupe = 0; coupe <= flux.size(); ++coupe) {
    for (std::size_t coupe2 = coupe; coupe2 <= flux.size(); coupe2 += 7) {
      DecoupeurRequetes d(32);
      std::vector<ElementTrame> v;
      d.ajouter(flux.substr(0, coupe), &v);
      d.ajouter(flux.substr(coupe, coupe2 - coupe), &v);
      d.ajouter(flux.substr(coupe2), &v);
      EXPECT_EQ(Vus(v), attendu) << coupe << " " << coupe2;
      EXPECT_EQ(d.enCours(), 0u);
    }
  }
  DecoupeurRequetes d(32);
  std::vector<ElementTrame> v;
  for (char c : flux) d.ajouter(std::string_view(&c, 1), &v);
  EXPECT_EQ(Vus(v), attendu);
}

// A request with no terminator is reported once at the cap and dropped up to
// the next terminator, even one split around the moment of the overflow; the
// memory held stays bounded meanwhile.
TEST(Trame, SansFinAuDelaDuPlafond) {
  DecoupeurRequetes d(16);
  std::vector<ElementTrame> v;
  d.ajouter(std::string(17, 'a'), &v);
  EXPECT_TRUE(v.empty());  // the first bytes of a terminator may still come
  d.ajouter(std::string(100, 'a') + "\r\n", &v);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].genre, ElementTrame::TropLongue);
  EXPECT_TRUE(d.enRejet());
  for (int i = 0; i < 1000; ++i) d.ajouter(std::string(1000, 'b'), &v);
  EXPECT_LE(d.enCours(), 4u);
  d.ajouter("\r\n.", &v);
  d.ajouter("\r\nECHO://ok\r\n.\r\n", &v);
  EXPECT_EQ(Vus(v), (std::vector<std::string>{"<trop longue>", "ECHO://ok"}));
  // Exactly at the cap is accepted.
  v.clear();
  d.ajouter(std::string(16, 'c') + "\r\n.\r\n", &v);
  EXPECT_EQ(Vus(v), (std::vector<std::string>{std::string(16, 'c')}));
}

TEST(Trame, ArgumentsEtReponses) {
  std::vector<std::string_view> a;
  EXPECT_TRUE(qv::Arguments("f/s/k/v/w", 4, &a));
  EXPECT_EQ(a, (std::vector<std::string_view>{"f", "s", "k", "v/w"}));
  EXPECT_FALSE(qv::Arguments("f/s", 4, &a));
  EXPECT_EQ(qv::Coupe("cle/reste"), "cle");
  const qv::RequeteAnalysee r = qv::AnalyserRequeteTcp("EXEC://P1://x");
  EXPECT_TRUE(r.syntaxe);
  EXPECT_EQ(r.mot, "EXEC");
  EXPECT_EQ(r.reste, "P1://x");
  EXPECT_FALSE(qv::AnalyserRequeteTcp("TEST:/").syntaxe);
  // The terminator anywhere a client would find it first cannot be carried.
  EXPECT_TRUE(qv::PeutEncadrer("a\r\nb\r\n"));
  EXPECT_FALSE(qv::PeutEncadrer("a\r\n.\r\nb"));
  EXPECT_FALSE(qv::PeutEncadrer("a\r\n."));
  EXPECT_TRUE(qv::PeutEncadrer("a\r\n.\r"));
  EXPECT_TRUE(qv::PeutEncadrer("a\r\n"));
  EXPECT_EQ(qv::ReponseKo("x"), "KO/x\r\n.\r\n");
}

// The trace pane as an update: whole lines within the cap, the count of
// those left out, no carriage return that could end the frame early, and
// nothing at all for an empty pane.
TEST(Trame, MiseAJour) {
  EXPECT_EQ(qv::TrameMiseAJour({}), "");
  EXPECT_EQ(qv::TrameMiseAJour({""}), "");
  EXPECT_EQ(qv::TrameMiseAJour({"Lecture CPS", "x\r", ".\r"}),
            "UPDATE://Lecture CPS\nx\n.\n\r\n.\r\n");
  std::vector<std::string> longues(200, std::string(1000, 'a'));
  const std::string t = qv::TrameMiseAJour(longues);
  EXPECT_LE(t.size(), qv::kMiseAJourMax);
  EXPECT_TRUE(qv::PeutEncadrer(t.substr(0, t.size() - 5)));
  EXPECT_NE(t.find("[70 lignes non envoyees]\n\r\n.\r\n"), std::string::npos);
}

}  // namespace
