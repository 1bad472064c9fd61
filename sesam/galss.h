// galss.h - the reader-access layer: reader resource names and the payment
// terminal request.
//
// Stands in for the module's reading of "galss.ini" and its building of the
// payment-terminal exchange. Guarantees: the resource names come from the
// four channel sections of "galss.ini" in the Windows folder, overridden by
// the module's own "SESAM-Vitale" settings when those are set; a payment
// request is always exactly kTailleRequeteGalss bytes, and an amount that
// does not fit its 8 digits is refused.
#ifndef QUORVANE_SESAM_GALSS_H_
#define QUORVANE_SESAM_GALSS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Name of the reader-access configuration file, in the Windows folder.
inline constexpr const char* kNomFichierGalss = "galss.ini";
// Channel sections are this prefix followed by a digit 1 to kNombreLad.
inline constexpr const char* kPrefixeSectionLad = "CANAL1.PAD1.LAD_";
inline constexpr int kNombreLad = 4;
// Resource names are read as text of this size (paths' size).
inline constexpr std::size_t kTailleNomRessource = 260;
// The payment request: 3 header bytes, 8 digits, "EUR", "978", 20 spaces.
inline constexpr std::size_t kTailleRequeteGalss = 37;
inline constexpr int64_t kMontantGalssMax = 99999999;
// Session name given to the GALSS client for the payment terminal.
inline constexpr const char* kNomSessionGalss = "QUORCB";

struct RessourcesLecteurs {
  std::string ps;       // CPS resource (R1)
  std::string lecteur;  // Vitale/reader resource (R2)
};

// Path of "galss.ini" in plat::dossierWindows() (name resolved without regard
// to case); returned even when the file does not exist.
std::string FichierGalss();

// The two reader resources. From |fichierGalss| (FichierGalss() when empty):
// among sections "CANAL1.PAD1.LAD_1".."_4", the first whose "LAD" is "1"
// gives "NomLAD" as the CPS resource, the first whose "LAD" is "0" the reader
// resource. A non-empty "SESAM-Vitale"/"NomRessourcePS" or
// "NomRessourceLecteur" of the module's configuration wins. A name found
// nowhere is empty.
RessourcesLecteurs LireRessourcesLecteurs(std::string_view fichierGalss = {});

// The 37-byte payment request for |centimes|: 0xFF 0x01 0x0A, the amount as 8
// digits with leading zeros, "EUR", "978", 20 spaces. False with *err (and
// *requete emptied) when the amount is outside 0..kMontantGalssMax.
bool RequetePaiementGalss(int64_t centimes, std::string* requete, std::string* err = nullptr);

// True when the terminal's |reponse| accepts the payment: the single
// character "2" followed by a zero byte.
bool PaiementAccepte(std::string_view reponse);

}  // namespace qv

#endif  // QUORVANE_SESAM_GALSS_H_
