// Tests of sesam/appels.h: every row of the call catalogue is consistent with
// itself and with the others (its place, its route rule, its message code,
// its entry points, which the substitutes export), and the message server
// finds each carried call by its code.
#include "sesam/appels.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "sesam/apisv.h"
#include "sesam/bibliotheques.h"
#include "sesam/routage.h"

namespace {

using qv::AppelSesam;
using qv::ConditionRoute;
using qv::IdBibliotheque;
using qv::OperationSesam;
using qv::RouteSesam;

bool Porte(const AppelSesam& a) {
  return a.apisv != qv::kApisvNonPorte;
}

// The routes the rule of |a| can give, over every combination of conditions.
std::set<RouteSesam> RoutesPossibles(const AppelSesam& a) {
  std::set<RouteSesam> routes;
  for (int bits = 0; bits < 16; ++bits) {
    qv::ConditionsRoute c;
    c.distant = bits & 1;
    c.station = bits & 2;
    c.interface = bits & 4;
    c.cas = bits & 8;
    routes.insert(qv::ChoisirRoute(a.operation, c));
  }
  return routes;
}

TEST(CatalogueAppels, UneLigneParOperationASaPlace) {
  const auto appels = qv::CatalogueAppels();
  ASSERT_EQ(appels.size(), qv::kNombreOperationsSesam);
  for (std::size_t i = 0; i < appels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<std::size_t>(appels[i].operation), i);
    EXPECT_EQ(&qv::AppelDe(appels[i].operation), &appels[i]);
  }
}

TEST(CatalogueAppels, ChaqueLigneEstCoherente) {
  std::set<std::string> points, libelles;
  std::set<int> codes;
  for (const AppelSesam& a : qv::CatalogueAppels()) {
    ASSERT_NE(a.point, nullptr);
    SCOPED_TRACE(a.point);
    // The entry point is named once, and belongs to its library ("SSV_...").
    EXPECT_TRUE(points.insert(a.point).second) << "entry point named twice";
    EXPECT_EQ(
        std::string(a.point).rfind(std::string(qv::DescriptionDe(a.bibliotheque).nom) + "_", 0),
        0u);
    if (!a.libelle.empty()) {
      EXPECT_TRUE(libelles.insert(std::string(a.libelle)).second) << "trace label used twice";
    }

    // The route rule: at most kEtapesRouteMax steps, the last one always holds
    // and is the only one that does.
    ASSERT_NE(a.regle, nullptr);
    ASSERT_GE(a.regle->nombre, 1u);
    ASSERT_LE(a.regle->nombre, qv::kEtapesRouteMax);
    for (std::size_t i = 0; i < a.regle->nombre; ++i) {
      const bool derniere = i + 1 == a.regle->nombre;
      EXPECT_EQ(a.regle->etapes[i].si == ConditionRoute::Toujours, derniere)
          << a.regle->nom << " step " << i;
    }

    // Every route the rule can give has what it needs in the row.
    const std::set<RouteSesam> routes = RoutesPossibles(a);
    EXPECT_EQ(routes.count(RouteSesam::Distant) != 0, Porte(a))
        << "the remote library is reached exactly by the calls the message carries";
    EXPECT_EQ(routes.count(RouteSesam::Interface) != 0, a.reglageInterface != nullptr);
    if (routes.count(RouteSesam::Cas) != 0) {
      EXPECT_TRUE(a.genre.has_value()) << "a case route needs a simulation kind";
    }
    EXPECT_TRUE(routes.count(RouteSesam::Bibliotheque) != 0) << "the local library is a route";
    // The referential and pricing libraries are only ever called here.
    if (a.bibliotheque != IdBibliotheque::Ssv) {
      EXPECT_EQ(routes, std::set<RouteSesam>{RouteSesam::Bibliotheque});
      EXPECT_FALSE(a.genre.has_value());
    }

    // The interface road: its setting, library and entry point go together.
    EXPECT_EQ(a.reglageInterface != nullptr, a.pointInterface != nullptr);
    if (a.pointInterface != nullptr) {
      EXPECT_NE(a.interface, a.bibliotheque);
      EXPECT_TRUE(points.insert(a.pointInterface).second) << "entry point named twice";
      EXPECT_EQ(std::string(a.pointInterface)
                    .rfind(std::string(qv::DescriptionDe(a.interface).nom) + "_", 0),
                0u);
    }

    // The message: a unique code, found back, with its server; the
    // cardholder code and the date reply only on carried calls.
    EXPECT_EQ(a.servir != nullptr, Porte(a));
    if (Porte(a)) {
      EXPECT_GE(a.apisv, 0);
      EXPECT_TRUE(codes.insert(a.apisv).second) << "message code used twice";
      EXPECT_EQ(qv::AppelDeCodeApisv(a.apisv), &a);
      EXPECT_EQ(qv::ApisvAvecPorteur(a.apisv), a.porteur);
    } else {
      EXPECT_FALSE(a.porteur);
      EXPECT_FALSE(a.reponseDate);
    }
  }
  EXPECT_EQ(qv::AppelDeCodeApisv(qv::kApisvNonPorte), nullptr);
  EXPECT_EQ(qv::AppelDeCodeApisv(8), nullptr);
}

// The codes the peers know: a row that moved to another code would break
// every remote library server and reader station in the field.
TEST(CatalogueAppels, LesCodesDuMessageNeChangentPas) {
  const struct {
    OperationSesam op;
    int code;
  } attendus[] = {
      {OperationSesam::LireConfig, 0},       {OperationSesam::LireCartePS, 1},
      {OperationSesam::LireDroitsVitale, 2}, {OperationSesam::FormaterFactures, 3},
      {OperationSesam::SecuriserFacture, 4}, {OperationSesam::FormaterLot, 5},
      {OperationSesam::FormaterFichier, 6},  {OperationSesam::TraduireARL, 7},
      {OperationSesam::LireDateLecteur, 9},  {OperationSesam::MajDateLecteur, 10},
  };
  for (const auto& t : attendus) {
    SCOPED_TRACE(t.code);
    EXPECT_EQ(qv::AppelDe(t.op).apisv, t.code);
  }
  int portes = 0;
  for (const AppelSesam& a : qv::CatalogueAppels()) portes += Porte(a) ? 1 : 0;
  EXPECT_EQ(portes, static_cast<int>(std::size(attendus)));
}

// Each row's entry points are exported by the project's substitute of its
// library: a misspelt point would make the call answer 0x400 for ever.
TEST(CatalogueAppels, LesSubstitutsExportentChaquePoint) {
  qv::ReinitialiserBibliotheques();
  for (const AppelSesam& a : qv::CatalogueAppels()) {
    SCOPED_TRACE(a.point);
    std::string err;
    qv::BibliothequeSesam b(a.bibliotheque);
    ASSERT_TRUE(b.charger(QV_SUBSTITUTE_DIR, &err)) << err;
    EXPECT_NE(b.bibliotheque().symbole(a.point), nullptr);
    if (a.pointInterface != nullptr) {
      qv::BibliothequeSesam i(a.interface);
      ASSERT_TRUE(i.charger(QV_SUBSTITUTE_DIR, &err)) << err;
      EXPECT_NE(i.bibliotheque().symbole(a.pointInterface), nullptr);
    }
  }
  qv::ReinitialiserBibliotheques();
}

}  // namespace
