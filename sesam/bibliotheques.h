// bibliotheques.h - the SESAM-Vitale libraries: which ones, how they are
// loaded, and the code and memory conventions of every call into them.
//
// Stands in for the module's table of card libraries and its call wrappers.
// Guarantees: a library is loaded from a folder by absolute path only and
// counts as present only when every entry point it must have at start is
// there (else it is released at once, silently); every entry point is looked
// up by name at each call, no function pointer is kept; a call into a library
// that is not loaded returns kCodeBibliothequeAbsente without calling
// anything; every output zone is copied into a module-owned string at once and
// freed by the library that produced it, so nothing the module keeps can be
// freed by a library that has been reloaded since; input zones come from the
// called library's allocator (the program heap when that library is absent)
// and are freed after the call. Zone counters let tests check the balance.
//
// The entry-point signatures below are the binary contract that the libraries
// (and the project's substitutes) export with C linkage.
#ifndef QUORVANE_SESAM_BIBLIOTHEQUES_H_
#define QUORVANE_SESAM_BIBLIOTHEQUES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/installation.h"
#include "platform/bibliotheque_dynamique.h"

namespace qv {

// Code of a call into a library that is not loaded; nothing was called.
inline constexpr uint16_t kCodeBibliothequeAbsente = 0x400;
// Code of a call whose input zone could not be allocated.
inline constexpr uint16_t kCodeZoneImpossible = 0x401;
// A library states at most this many entry points it must have at start.
inline constexpr std::size_t kPointsRequisMax = 6;

// ---- Entry-point signatures -------------------------------------------------------

// Every entry point returns a 16-bit code, 0 for success; only the low 16
// bits are tested. An output zone comes back as a pointer and a size.
using FnTermLib = uint16_t();
using FnAllouerZone = uint16_t(void** zone, std::size_t taille);
using FnLibererZone = uint16_t(void* zone);
using FnLireConfig = uint16_t(void** zone, std::size_t* taille);
using FnLireCartePS = uint16_t(const char* ressourcePS, const char* ressourceLecteur,
                               const char* codePorteur, void** zone, std::size_t* taille);

// ---- The library set ------------------------------------------------------------

enum class IdBibliotheque { Ssv, Srt, Sts, Galss, Cps, Lecture, Mica };
inline constexpr std::size_t kNombreBibliotheques = 7;

struct DescriptionBibliotheque {
  IdBibliotheque id;
  const char* nom;          // short name for traces: "SSV"
  const char* nomWindows;   // "ssvw32.dll"; the Linux file is nomFichierBibliotheque() of it
  const char* init;         // start entry point preferred ("SSV_InitLIB2"), or nullptr
  const char* initSecours;  // start entry point taken when |init| is missing, or nullptr
  const char* term;         // release entry point, or nullptr
  const char* allouer;      // zone allocator, or nullptr
  const char* liberer;      // zone freeing, or nullptr
  // Further entry points the library must have at start (null-terminated).
  std::array<const char*, kPointsRequisMax> requis;
  // The setting that names its file (NomFichierLinux() by default).
  const ReglageTexte* fichier;
};

// The description of library |id|; every library has one.
const DescriptionBibliotheque& DescriptionDe(IdBibliotheque id);

// The Linux file name of library |id| ("ssvw32.dll" -> "libssvw32.so"): the
// default of the setting that names its file.
std::string NomFichierLinux(IdBibliotheque id);

// The full path of library |id| in folder |dossier|, its file as the settings
// name it (CheminLibrairie).
std::string CheminBibliothequeSesam(IdBibliotheque id, std::string_view dossier);

// ---- One loaded library ---------------------------------------------------------

// A library of the set and, when loaded, its handle. Move-only; releases the
// library on destruction. Starting it (init) is the access layer's business.
class BibliothequeSesam {
 public:
  explicit BibliothequeSesam(IdBibliotheque id) : id_(id) {}

  // Loads the library from absolute folder |dossier| (its file as the
  // settings name it), releasing any held before. Refused (false, *err says why) when the folder is
  // not absolute, the file does not load, or an entry point required at start is missing; the
  // library is then not loaded.
  bool charger(std::string_view dossier, std::string* err = nullptr);

  // Releases the library; nothing when none is loaded.
  void liberer() { biblio_.liberer(); }

  bool chargee() const { return biblio_.chargee(); }
  IdBibliotheque id() const { return id_; }
  const DescriptionBibliotheque& description() const { return DescriptionDe(id_); }

  // The start entry point the library has: |init| when present, else
  // |initSecours|; nullptr when not loaded or it has neither.
  const char* pointInit() const;

  // Entry point |nom| as a function of type F, looked up now; null when the
  // library is not loaded or lacks it. Call it at once, do not keep it.
  template <typename F>
  F* fonction(const char* nom) const {
    return biblio_.fonction<F>(nom);
  }

  const plat::Bibliotheque& bibliotheque() const { return biblio_; }

 private:
  IdBibliotheque id_;
  plat::Bibliotheque biblio_;
};

// ---- Module-wide state ----------------------------------------------------------

struct EtatBibliotheques {
  // One record per library, in IdBibliotheque order.
  std::array<BibliothequeSesam, kNombreBibliotheques> biblios{
      BibliothequeSesam(IdBibliotheque::Ssv), BibliothequeSesam(IdBibliotheque::Srt),
      BibliothequeSesam(IdBibliotheque::Sts), BibliothequeSesam(IdBibliotheque::Galss),
      BibliothequeSesam(IdBibliotheque::Cps), BibliothequeSesam(IdBibliotheque::Lecture),
      BibliothequeSesam(IdBibliotheque::Mica)};
  uint64_t zonesAllouees = 0;  // zones obtained (library allocator, heap, or library output)
  uint64_t zonesLiberees = 0;  // of those, zones freed
  uint64_t zonesPerdues = 0;   // output zones whose producer was gone when freed
};

extern EtatBibliotheques g_bibliotheques;

// The record of library |id| in g_bibliotheques.
BibliothequeSesam& Bibliotheque(IdBibliotheque id);

// Releases every library and sets the zone counters to zero (for tests).
void ReinitialiserBibliotheques();

// ---- Zones ----------------------------------------------------------------------

// An output zone handed back by library |producteur|: pass adresse() and
// taille() as the out-parameters, then copy it with CopierZone. Freed by the
// producer's own free entry point on destruction; the producer is looked up
// then, so a zone must not outlive the call that made it.
class ZoneSortie {
 public:
  explicit ZoneSortie(IdBibliotheque producteur) : producteur_(producteur) {}
  ~ZoneSortie() { liberer(); }
  ZoneSortie(const ZoneSortie&) = delete;
  ZoneSortie& operator=(const ZoneSortie&) = delete;

  void** adresse() { return &zone_; }
  std::size_t* taille() { return &taille_; }
  const void* zone() const { return zone_; }
  std::size_t tailleZone() const { return taille_; }

  // Frees the zone through the producer's free entry point (counted); a zone
  // whose producer is no longer loaded is counted as lost, not touched.
  void liberer();

 private:
  IdBibliotheque producteur_;
  void* zone_ = nullptr;
  std::size_t taille_ = 0;
};

// Copies |zone| into *sortie (emptied when the zone is null or empty) and
// frees the zone at once.
void CopierZone(ZoneSortie* zone, std::string* sortie);

// A copy of module bytes in a zone from library |destinataire|'s allocator,
// or from the program heap when that library is not loaded; freed the same
// way on destruction.
class ZoneEntree {
 public:
  explicit ZoneEntree(IdBibliotheque destinataire) : destinataire_(destinataire) {}
  ~ZoneEntree() { liberer(); }
  ZoneEntree(const ZoneEntree&) = delete;
  ZoneEntree& operator=(const ZoneEntree&) = delete;

  // Allocates a zone of |donnees|' size (at least one byte) and copies them
  // in, freeing any zone held before. False when no zone could be had.
  bool remplir(std::string_view donnees);
  void liberer();

  void* zone() const { return zone_; }
  std::size_t taille() const { return taille_; }
  bool surLeTas() const { return tas_; }

 private:
  IdBibliotheque destinataire_;
  void* zone_ = nullptr;
  std::size_t taille_ = 0;
  bool tas_ = false;
};

// ---- Calls ----------------------------------------------------------------------
//
// Each SSV call is made by its wrapper (routage.h), which routes it, with the
// helpers below; the entry points are the call catalogue's (appels.h). The
// referential and pricing libraries are called here, never routed.

// Entry point |point| of library |id| as a function of type F, looked up now;
// null, and *sortie emptied when given, when the library is not loaded or
// lacks it. Call it at once, do not keep it.
template <typename F>
F* PointEntree(IdBibliotheque id, const char* point, std::string* sortie = nullptr) {
  if (sortie) sortie->clear();
  return Bibliotheque(id).fonction<F>(point);
}

// Copies each of |entrees| into a zone of |destinataire| (owned by *zones),
// with the zones' addresses and sizes in order; false when one could not be
// had (the zones made so far are freed with *zones).
bool RemplirZones(IdBibliotheque destinataire, const std::vector<std::string>& entrees,
                  std::vector<std::unique_ptr<ZoneEntree>>* zones, std::vector<void*>* adresses,
                  std::vector<std::size_t>* tailles);

// The CPS read (R1, R2, PIN, out) through entry point |point| of library
// |id|: SSV_LireCartePS, or the CPS interface's read, which takes the same
// arguments. |codePorteur| is the 4-character cardholder code or empty; the
// copy made for the call is wiped after it. kCodeBibliothequeAbsente
// (nothing called, *sortie emptied) when the library is not loaded or lacks
// the entry point.
uint16_t LireCartePSPar(IdBibliotheque id, const char* point, std::string_view ressourcePS,
                        std::string_view ressourceLecteur, std::string_view codePorteur,
                        std::string* sortie);

// The Vitale read (R1, R2, PIN, date, out) the same way: SSV_LireDroitsVitale
// or the reading interface's; |dateLecture| is the reading date as 8 digits
// YYYYMMDD.
uint16_t LireDroitsVitalePar(IdBibliotheque id, const char* point, std::string_view ressourcePS,
                             std::string_view ressourceLecteur, std::string_view codePorteur,
                             std::string_view dateLecture, std::string* sortie);

// SRT_LireVersion or STS_LireVersion (|id| Srt or Sts; any other library is
// answered as absent): the version buffer into *sortie.
uint16_t LireVersion(IdBibliotheque id, std::string* sortie);

// SRT_AppliquerRegle: rule |regle| ("C-Base", ...) applied to |entree|.
uint16_t SrtAppliquerRegle(std::string_view regle, std::string_view entree, std::string* sortie);
// SRT_ConsulterDonnee: the entry |cle| of table |table|.
uint16_t SrtConsulterDonnee(std::string_view table, std::string_view cle, std::string* sortie);
// SRT_RechercherParMotCle: the entries matching |texte|.
uint16_t SrtRechercherParMotCle(std::string_view texte, std::string* sortie);

// STS_Tarification(mode, input, out) and STS_Assistance(reason, selection,
// input, out).
uint16_t StsTarification(char mode, std::string_view entree, std::string* sortie);
uint16_t StsAssistance(char motif, std::string_view selection, std::string_view entree,
                       std::string* sortie);

}  // namespace qv

#endif  // QUORVANE_SESAM_BIBLIOTHEQUES_H_
