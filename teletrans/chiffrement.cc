// chiffrement.cc - gzip and the encryption library.
#include "teletrans/chiffrement.h"

#include <zlib.h>

#include "core/config.h"
#include "invoicing/tables.h"
#include "platform/bibliotheque_dynamique.h"
#include "platform/fichiers.h"

namespace qv {

bool CompresserGzip(std::string_view octets, std::string* gz) {
  z_stream z{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  gz->assign(deflateBound(&z, static_cast<uLong>(octets.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
  z.avail_in = static_cast<uInt>(octets.size());
  z.next_out = reinterpret_cast<Bytef*>(gz->data());
  z.avail_out = static_cast<uInt>(gz->size());
  const int r = deflate(&z, Z_FINISH);
  gz->resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END;
}

bool CertificatDestinataire(GenreLot genre, std::string* chemin, std::string* err) {
  const char* cle = genre == GenreLot::FSE ? "amo" : "amc";
  std::string nom;
  if (!ChercherTable("Certificats", cle, 1, &nom) || nom.empty()) {
    if (err) *err = std::string("Certificats.tab : pas de certificat ") + cle;
    return false;
  }
  // A table entry names a file of the certificates folder, nothing else.
  const std::string dossier = RepertoireTravail("Certificats");
  if (nom.find('/') != std::string::npos || nom.find('\\') != std::string::npos ||
      !plat::cheminConfine(dossier, nom, chemin, err))
    return false;
  return true;
}

int ChiffrerFichier(std::string_view entree, std::string_view sortie, std::string_view certificat,
                    std::string* err) {
  const std::string api = RepertoiresSesamActuels().api;
  plat::Bibliotheque b;
  if (api.empty() ||
      !b.charger(plat::cheminBibliotheque(api + "/lib", kBibliothequeChiffrement), err))
    return kBibliothequeChiffrementAbsente;
  auto version = b.fonction<int()>(kPointVersionChiffrement.data(), err);
  auto chiffrer =
      b.fonction<int(const char*, const char*, const char*)>(kPointChiffrement.data(), err);
  if (!chiffrer || !version || version() != kVersionChiffrement)
    return kBibliothequeChiffrementAbsente;
  const std::string e(entree), s(sortie), c(certificat);
  return chiffrer(e.c_str(), s.c_str(), c.c_str());
}

}  // namespace qv
