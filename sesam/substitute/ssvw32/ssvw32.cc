// ssvw32.cc - the substitute SSV library, card and reader half: start and
// release, zones, configuration, CPS and Vitale reads, the reader date.
//
// Cards come from the simulated readers of the data directory (commun/);
// every entry point first honours the fault file, then logs its call with the
// cardholder code masked. Signatures: sesam/bibliotheques.h and
// sesam/ssv_api.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fichiers.h"
#include "platform/horloge.h"
#include "sesam/ssv_api.h"
#include "sesam/substitute/commun/points.h"
#include "sesam/substitute/commun/simulation.h"
#include "sesam/tampon.h"

// C linkage and default visibility, so the entry points are exported under their unmangled names.
#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Returned by QV_Substitut and written into configuration group 1.
constexpr const char kVersion[] = "SIMULATION SSV substitut 1.0";
// Capacity of the configuration buffer built at each call.
constexpr std::size_t kTailleConfig = 1024;
// Digits of a reading date (YYYYMMDD) and of a reader date (YYYYMMDDhhmm).
constexpr std::size_t kChiffresDate = 8;
constexpr std::size_t kChiffresDateHeure = 12;

// A card read: reader folder, card present, cardholder code, card file.
uint16_t LireCarte(const char* ressource, const char* code, uint16_t pasDeCarte, void** zone,
                   std::size_t* taille) {
  std::string dossier;
  if (!qvsub::DossierLecteur(ressource, &dossier)) return qv::kSsvLecteurInconnu;
  bool absente = false;
  std::string tampon;
  bool lue = qvsub::LireCarte(dossier, &tampon, &absente);
  if (absente || qvsub::CarteRetireePcsc(ressource)) return pasDeCarte;
  uint16_t c =
      qvsub::VerifierCodePorteur(dossier, code, qv::kSsvCodePorteurFaux, qv::kSsvCarteBloquee);
  if (c != 0) return c;
  if (!lue) return qv::kSsvCarteIllisible;
  return qvsub::Sortie(tampon, zone, taille, qv::kSsvMemoireInsuffisante);
}

// A fault forced for |point| replaces the body, which then does not run. The code returned, forced
// or not, is logged. Bodies are plain function pointers, so each entry point packs its arguments
// into a local Ctx passed as |contexte|.
uint16_t Appel(const char* point, const std::string& arguments, uint16_t (*corps)(void*),
               void* contexte) {
  std::optional<uint16_t> forcee = qvsub::FauteForcee(point);
  uint16_t code = forcee ? *forcee : corps(contexte);
  qvsub::JournaliserAppel(point, arguments, code);
  return code;
}

}  // namespace

QV_EXPORT const char* QV_Substitut() {
  return kVersion;
}

QV_EXPORT int QV_ZonesVivantes() {
  return qvsub::ZonesVivantes();
}

// Start and release do nothing beyond the fault check and the log line.
QV_EXPORT uint16_t SSV_InitLIB2(const char* fichierConfig) {
  return Appel(
      "SSV_InitLIB2", qvsub::Argument(fichierConfig), [](void*) -> uint16_t { return 0; }, nullptr);
}

QV_EXPORT uint16_t SSV_InitLIB() {
  return Appel(
      "SSV_InitLIB", "", [](void*) -> uint16_t { return 0; }, nullptr);
}

QV_EXPORT uint16_t SSV_TermLIB() {
  return Appel(
      "SSV_TermLIB", "", [](void*) -> uint16_t { return 0; }, nullptr);
}

// The zone comes from qvsub::NouvelleZone. A null result is reported as insufficient memory.
QV_EXPORT uint16_t SSV_AllouerZoneMem(void** zone, std::size_t taille) {
  struct Ctx {
    void** zone;
    std::size_t taille;
  } ctx{zone, taille};
  return Appel(
      "SSV_AllouerZoneMem", std::to_string(taille),
      [](void* p) -> uint16_t {
        Ctx* c = static_cast<Ctx*>(p);
        if (!c->zone) return qv::kSsvParametreInvalide;
        *c->zone = qvsub::NouvelleZone(c->taille);
        return *c->zone ? 0 : qv::kSsvMemoireInsuffisante;
      },
      &ctx);
}

// The zone itself is the context, handed to LibererZone even when null.
QV_EXPORT uint16_t SSV_LibererZoneMem(void* zone) {
  return Appel(
      "SSV_LibererZoneMem", zone ? "zone" : "(null)",
      [](void* p) -> uint16_t {
        qvsub::LibererZone(p);
        return 0;
      },
      zone);
}

QV_EXPORT uint16_t SSV_LireConfig(void** zone, std::size_t* taille) {
  struct Ctx {
    void** zone;
    std::size_t* taille;
  } ctx{zone, taille};
  // Outputs are cleared before Appel, so a forced fault leaves them null and 0.
  if (zone) *zone = nullptr;
  if (taille) *taille = 0;
  return Appel(
      "SSV_LireConfig", "",
      [](void* p) -> uint16_t {
        Ctx* c = static_cast<Ctx*>(p);
        if (!c->zone || !c->taille) return qv::kSsvParametreInvalide;
        // Group 1: version text; group 2: the data directory of the readers.
        qv::TamponSsv t = qv::NouveauTampon(kTailleConfig);
        if (qv::CreerGroupe(t, 1, 1) != qv::Edition::Faite ||
            qv::DefinirChamp(t, 1, 1, 1, kVersion) != qv::Edition::Faite ||
            qv::CreerGroupe(t, 2, 1) != qv::Edition::Faite ||
            qv::DefinirChamp(t, 2, 1, 1, qvsub::DossierSimulation()) != qv::Edition::Faite)
          return qv::kSsvMemoireInsuffisante;
        return qvsub::Sortie(t.octets, c->zone, c->taille, qv::kSsvMemoireInsuffisante);
      },
      &ctx);
}

QV_EXPORT uint16_t SSV_LireCartePS(const char* ressourcePS, const char* ressourceLecteur,
                                   const char* codePorteur, void** zone, std::size_t* taille) {
  struct Ctx {
    const char* r1;
    const char* pin;
    void** zone;
    std::size_t* taille;
  } ctx{ressourcePS, codePorteur, zone, taille};
  if (zone) *zone = nullptr;
  if (taille) *taille = 0;
  return Appel(
      "SSV_LireCartePS", qvsub::Ressources(ressourcePS, ressourceLecteur),
      [](void* p) -> uint16_t {
        Ctx* c = static_cast<Ctx*>(p);
        if (!c->zone || !c->taille) return qv::kSsvParametreInvalide;
        // The CPS is read through ressourcePS; ressourceLecteur appears only in the log line.
        return LireCarte(c->r1, c->pin, qv::kSsvPasDeCartePS, c->zone, c->taille);
      },
      &ctx);
}

QV_EXPORT uint16_t SSV_LireDroitsVitale(const char* ressourcePS, const char* ressourceLecteur,
                                        const char* codePorteur, const char* dateLecture,
                                        void** zone, std::size_t* taille) {
  struct Ctx {
    const char* r2;
    const char* pin;
    const char* date;
    void** zone;
    std::size_t* taille;
  } ctx{ressourceLecteur, codePorteur, dateLecture, zone, taille};
  if (zone) *zone = nullptr;
  if (taille) *taille = 0;
  return Appel(
      "SSV_LireDroitsVitale",
      qvsub::Ressources(ressourcePS, ressourceLecteur) + ", date=" + qvsub::Argument(dateLecture),
      [](void* p) -> uint16_t {
        Ctx* c = static_cast<Ctx*>(p);
        // The reading date must pass QueDesChiffres for 8 digits. It is not used further. The
        // Vitale card is read through ressourceLecteur.
        if (!c->zone || !c->taille || !c->date || !qvsub::QueDesChiffres(c->date, kChiffresDate))
          return qv::kSsvParametreInvalide;
        return LireCarte(c->r2, c->pin, qv::kSsvPasDeCarteVitale, c->zone, c->taille);
      },
      &ctx);
}

QV_EXPORT uint16_t SSV_LireDateLecteur(const char* ressourceLecteur, char* date) {
  struct Ctx {
    const char* r2;
    char* date;
  } ctx{ressourceLecteur, date};
  return Appel(
      "SSV_LireDateLecteur", qvsub::Argument(ressourceLecteur),
      [](void* p) -> uint16_t {
        Ctx* c = static_cast<Ctx*>(p);
        if (!c->date) return qv::kSsvParametreInvalide;
        std::string dossier;
        if (!qvsub::DossierLecteur(c->r2, &dossier)) return qv::kSsvLecteurInconnu;
        // The reader keeps the date last set; a reader never set runs on the clock.
        std::string texte;
        // A "date" file whose first 12 characters are all digits wins. Otherwise the clock is
        // used.
        if (plat::lireFichier(dossier + "/date", &texte)) {
          texte = texte.substr(0, kChiffresDateHeure);
          if (qvsub::QueDesChiffres(texte, kChiffresDateHeure)) {
            // Copies 12 digits plus the terminating NUL, 13 bytes.
            std::memcpy(c->date, texte.c_str(), kChiffresDateHeure + 1);
            return 0;
          }
        }
        plat::DateHeure h = plat::horloge().maintenant();
        char texteHorloge[32];
        // Each field is reduced modulo its width, so a year of 12345 prints as "2345" and the text
        // keeps 12 digits.
        std::snprintf(texteHorloge, sizeof texteHorloge, "%04u%02u%02u%02u%02u",
                      static_cast<unsigned>(h.annee) % 10000, static_cast<unsigned>(h.mois) % 100,
                      static_cast<unsigned>(h.jour) % 100, static_cast<unsigned>(h.heure) % 100,
                      static_cast<unsigned>(h.minute) % 100);
        std::memcpy(c->date, texteHorloge, qv::kTailleDateLecteur);
        return 0;
      },
      &ctx);
}

QV_EXPORT uint16_t SSV_MajDateLecteur(const char* ressourceLecteur, const char* dateHeure) {
  struct Ctx {
    const char* r2;
    const char* date;
  } ctx{ressourceLecteur, dateHeure};
  return Appel(
      "SSV_MajDateLecteur", qvsub::Argument(ressourceLecteur) + ", " + qvsub::Argument(dateHeure),
      [](void* p) -> uint16_t {
        Ctx* c = static_cast<Ctx*>(p);
        // Only a 12-digit date is stored. It replaces the reader's "date" file with a trailing
        // newline, which SSV_LireDateLecteur drops by keeping 12 characters.
        if (!c->date || !qvsub::QueDesChiffres(c->date, kChiffresDateHeure))
          return qv::kSsvParametreInvalide;
        std::string dossier;
        if (!qvsub::DossierLecteur(c->r2, &dossier)) return qv::kSsvLecteurInconnu;
        std::string texte(c->date);
        texte += '\n';
        return plat::remplacerFichier(dossier + "/date", texte) ? 0 : qv::kSsvParametreInvalide;
      },
      &ctx);
}
