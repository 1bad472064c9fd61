// chiffrement.h - compressing and encrypting a transmission file.
//
// Compression is gzip (zlib), the whole file in one stream. Encryption goes
// through the installation's encryption library, "Kestrin.dll"
// ("libkestrin.so" in the "lib" folder of the library directory), loaded at
// each use and its entry point Kestrin_CMSEnc looked up by name, so that a
// missing library or one of another version is a refusal the user is told
// about, never a crash. The recipient's certificate is named by table
// "Certificats" (key "amo" for FSE files, "amc" for DRE files, column 1) and
// must be a file of the certificates folder itself.
#ifndef QUORVANE_TELETRANS_CHIFFREMENT_H_
#define QUORVANE_TELETRANS_CHIFFREMENT_H_

#include <string>
#include <string_view>

#include "platform/texte.h"
#include "teletrans/numeros.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kBibliothequeChiffrement = "Kestrin.dll";
inline constexpr std::string_view kPointChiffrement = "Kestrin_CMSEnc";
inline constexpr std::string_view kPointVersionChiffrement = "Kestrin_Version";
inline constexpr int kVersionChiffrement = 1;

// Codes of ChiffrerFichier: the library's own (0, -9 not yet valid, -10
// expired, other negatives), and the module's below them.
inline constexpr int kCertificatPasEncoreValide = -9;
inline constexpr int kCertificatExpire = -10;
inline constexpr int kBibliothequeChiffrementAbsente = -1000;  // missing or of another version
inline constexpr int kCertificatInconnu = -1001;  // no table entry, or outside the folder

inline constexpr std::string_view kMessageBibliothequeChiffrement =
    "Librairie Kestrin.dll inaccessible ou de version incorrecte";
inline constexpr std::string_view kTitreBibliothequeChiffrement =
    "Erreur de configuration ou d'installation";
inline constexpr std::string_view kMessageChiffrementImpossible =
    "Chiffrement des fichiers PJ impossible";
inline constexpr std::string_view kMessageCertificatObsolete =
    "Chiffrement des fichiers PJ impossible\nLe certificat utilisé est obsolète et doit être mis à "_w
    "jour"_w;
inline constexpr std::string_view kTitreChiffrement = "Création d'un fichier chiffré"_w;

// The gzip stream of |octets|. False only when zlib fails.
bool CompresserGzip(std::string_view octets, std::string* gz);

// The certificate of the destination of a file of kind |genre|: its path
// inside the certificates folder. False with *err when the table has no
// entry or names anything but a file of that folder.
bool CertificatDestinataire(GenreLot genre, std::string* chemin, std::string* err);

// Encrypts the file |entree| into |sortie| for |certificat| with the
// library. Returns its code, or kBibliothequeChiffrementAbsente.
int ChiffrerFichier(std::string_view entree, std::string_view sortie, std::string_view certificat,
                    std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_TELETRANS_CHIFFREMENT_H_
