// reclamation_xml.h - the claim report's XML document "RapportReclamation"
// 1.0.2: what it is built from, and the document itself.
//
// Everything here is pure: the caller gathers the invoice's data (print
// record, invoice buffer, descriptors, settings) into a DonneesRapport, and
// XmlRapport returns the bytes to store. The module's texts are
// Windows-1252: each value is XML-escaped, then the whole document is
// converted from Windows-1252 to UTF-8 (so "é" is 0xC3 0xA9, "’" and "€" their
// own characters, never C1 controls). Control bytes other than tab are
// dropped from values: XML 1.0 cannot carry them.
//
// The payment returns are read by position in the text of field 1 of their
// records. A read never goes past the record: a record too short for a zone
// gives an absent element (the comment, free text, keeps what is there).
#ifndef QUORVANE_HISTORY_RECLAMATION_XML_H_
#define QUORVANE_HISTORY_RECLAMATION_XML_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/texte.h"

namespace qv {

using namespace plat::litteraux;

inline constexpr std::string_view kVersionRapport = "1.0.2";
// The default namespace of the claim report schema, version 1/0.
inline constexpr std::string_view kEspaceNomsRapport =
    "http://www.sesam-vitale.fr/RapportReclamation/1/0";
inline constexpr std::string_view kEditeurRapport = "TALVENOR";

// Claim types and parts concerned.
inline constexpr std::string_view kTypeRejete = "rejeté"_w;
inline constexpr std::string_view kTypeEnCours = "en cours";
inline constexpr std::string_view kTypeEnAnomalie = "en anomalie";

// What one claim is built from (Windows-1252 texts).
struct DonneesRapport {
  // Description.
  std::string dateCreation;  // YYYYMMDD
  std::string identifiant;   // the report number, five digits
  std::string type;          // kTypeRejete, kTypeEnCours or kTypeEnAnomalie
  std::string objet, partConcernee, telephone, mail;
  // The complementary part may be claimed (opening date reached).
  bool complementaire = false;
  // The practitioner's billing number (print record).
  std::string noFacturation;
  // The invoice buffer (snapshot's invoice section) and what follows it
  // (the payment returns).
  std::string_view facture, retours;
  // The compulsory organisation: scheme, fund and centre joined.
  std::string codeOrganisme;
  // The invoice.
  std::string noFacture, dateFacture;
  bool eclatement = false;   // both an FSE and a DRE
  bool dossierLots = false;  // the lot folder exists
  std::string lotFSE, lotDRE, dateLotFSE, dateLotDRE;
  // The people.
  std::string assureNom, assurePrenom, benefNom, benefPrenom;
  // The software.
  std::string nomLogiciel, versionLogiciel, agrement;
};

// |s| (Windows-1252) escaped for an XML text: & < > " ' as entities, control
// bytes other than tab dropped.
std::string EchapperXml(std::string_view s);

// Zone of |n| characters from 1-based position |pos| of |enreg|; nullopt when
// the record is too short for it.
std::optional<std::string> Zone(std::string_view enreg, std::size_t pos, std::size_t n);

// The claim's XML document, UTF-8, lines ended by CR LF, the last tag without
// a line end.
std::string XmlRapport(const DonneesRapport& d);

// The description text of the report descriptor: the type's wording, then
// the part.
std::string DescriptionRapport(std::string_view type, std::string_view partConcernee);

}  // namespace qv

#endif  // QUORVANE_HISTORY_RECLAMATION_XML_H_
