// xml.h - the XML form of the exchange files.
//
// When "Paramètres"/"FluxXML" is on, every ".par" file the module writes is
// mirrored as an XML file of the same base name, and an XML input is turned
// into the ".par" file of the same base name before it is read. Both are
// mechanical converters that work on any ".par" file; the front panel also
// uses the parser to tell which exchange file a dropped XML document is.
//
// The XML form, as written:
//   <?xml version="1.0" encoding="windows-1252"?>
//   <Patient.par>                      root: the ".par" file's whole name
//   <Assure>                           a plain section
//   <Nom>DUPONT &amp; FILS</Nom>       one element per key, text escaped
//   </Assure>
//   <Beneficiaires>                    a run of numbered sections "%s_%d"
//   <Beneficiaire id="1">              ... one element per section, with its number
//   <Nom>DUPONT</Nom>
//   </Beneficiaire>
//   </Beneficiaires>
//   </Patient.par>
// Every line ends with a single carriage return. Bytes are those of the
// ".par" file (Windows-1252, declared as such), values copied whole.
//
// Guarantees:
// - Text is escaped on export ("&", "<", ">", '"'); entities and character
//   references are decoded on import, CDATA sections read as text. Control
//   characters other than the tab, which XML 1.0 cannot hold, become "?" both
//   ways; the five bytes Windows-1252 leaves unassigned travel as character
//   references.
// - Names that are not valid XML names are written reversibly: each character
//   that may not stand where it is (blank, "%", ":", a leading digit...)
//   becomes "_xHHHH_" (its Unicode code point in four hexadecimal digits), and
//   an "_" that would read as such a sequence becomes "_x005F_". Accented
//   letters stay as they are.
// - The importer reads documents declared UTF-8, Windows-1252, ISO-8859-1 or
//   US-ASCII (the last two read as Windows-1252, as browsers do), and documents
//   without a declared encoding: UTF-8 as XML says, or Windows-1252 when their
//   bytes are not valid UTF-8 (callers that never declared their encoding);
//   other encodings are refused with an error text.
// - An import replaces the ".par" file atomically: a malformed document,
//   a refused name or a failed write leaves the previous ".par" untouched and
//   returns false with an error text; the XML file is then kept.
// - Names and texts are kept whole: no length cut. A document larger than
//   kXmlImportOctetsMax is refused whole (an answer that size is no exchange
//   file); any smaller one gives a ".par" file the profile reader reads.
// - An import costs time in proportion to the document: the ".par" file is
//   built in memory and written once.
#ifndef QUORVANE_EXCHANGE_XML_H_
#define QUORVANE_EXCHANGE_XML_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The first line of every exported document (followed by a carriage return).
inline constexpr std::string_view kDeclarationXml =
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
// Name of the list items of a key ("+"-joined in the ".par" file).
inline constexpr std::string_view kElementListe = "element";
// Largest XML document imported; a larger one is refused before it is read.
inline constexpr std::size_t kXmlImportOctetsMax = 4u << 20;

// ---- Names -------------------------------------------------------------------------

// |nom| (Windows-1252) as a valid XML element name, reversibly (see above).
// An empty name gives "_x_", which reads back as an empty name.
std::string NomElementXml(std::string_view nom);

// The reverse of NomElementXml for an element name as stored by the parser
// (UTF-8): "_xHHHH_" sequences decoded, the result in Windows-1252 (a
// character with no Windows-1252 form becomes "?").
std::string NomDepuisElementXml(std::string_view element);

// The path of the mirror of |cheminPar|: its last four characters replaced by
// ".xml"; and the reverse, ".par" in place of the last four. Empty when the
// path is shorter than that.
std::string CheminXmlDe(std::string_view cheminPar);
std::string CheminParDe(std::string_view cheminXml);

// ---- In-memory conversions -----------------------------------------------------------

// The XML form of the ".par" bytes |par| whose file is named |nomFichier|
// (the root element's name). Lines are split at LF (a CR before it dropped);
// "[name]" opens a section, "key=value" inside a section is a key (the name
// trimmed of blanks, the value as written); lines before the first section,
// comments (";") and lines without "=" are not keys and are left out, and so
// are sections and keys with an empty name. Never fails.
std::string ParVersXml(std::string_view par, std::string_view nomFichier);

// Converts the XML document |xml| (any bytes) into the bytes of a ".par" file
// in *par, and the root element's name into *racine (either may be null).
// Depth counts from the root at 0: a depth-1 element is a section (or, when
// one of its children has an attribute, a group whose name is only a
// placeholder); a depth-2 element is a key of that section and its text the
// value, its "element" children appending items to the value's "+" list; a
// depth-2 element with an attribute opens the numbered section
// "<name>_<value of id>" (another attribute: "<name>_<attribute>_<value>"),
// whose children are its keys (their "element" children list items, an
// "element" beside them appending to the key before it). A key's text loses
// its leading blanks and line breaks, and its trailing ones when they hold a
// line break; any line break left becomes a backslash. Every section met is
// created, keys or not; an empty key element gives an empty value. Deeper
// elements and other children are ignored. False, with *err, when the
// document is malformed, has no single root, is in an encoding not accepted,
// names a section or key the ".par" format cannot hold, or is larger than
// kXmlImportOctetsMax.
bool XmlVersPar(std::string_view xml, std::string* par, std::string* racine, std::string* err);

// Parses |xml| as XmlVersPar does and gives its root element's name in
// *racine, converting nothing. False, with *err, when it does not parse.
bool RacineXml(std::string_view xml, std::string* racine, std::string* err);

// ---- Files ---------------------------------------------------------------------------

// Writes the XML mirror of the ".par" file |cheminPar| beside it (same base
// name, ".xml"), replacing it atomically; the root is named after the file's
// name as it is on disk. False with |err| when the ".par" file is missing (no
// XML is written) or a file cannot be read or written.
[[nodiscard]] bool ExporterXml(std::string_view cheminPar, std::string* err);

// Converts the XML file |cheminXml| into the ".par" file of the same base name
// (replacing it); nothing is written when the document is malformed. False
// with |err| on any failure.
[[nodiscard]] bool ImporterXml(std::string_view cheminXml, std::string* err);

// The same into the named file |cheminPar| (dropped files, whose names are
// free). The XML file is read whole before the target is replaced, so both
// may be the same file.
[[nodiscard]] bool ImporterXmlVers(std::string_view cheminXml, std::string_view cheminPar,
                                   std::string* err);

// The root element's name of the XML file |cheminXml|, written nowhere: for a
// file exported by the module, the name of the ".par" file it mirrors
// ("Actes.par"). It comes from outside: a caller that makes a path of it
// checks it first (CheminInterface, plat::cheminConfine). False, with |err|,
// when the file is missing or does not parse.
bool NomRacineXml(std::string_view cheminXml, std::string* racine, std::string* err);

// What a reader does before it reads the input |cheminPar|: when FluxXML is on
// and the XML file of the same base name exists, converts it into |cheminPar|
// and deletes it. True when there was nothing to do or the conversion was
// made; false, with |err|, when it failed: the XML file is then kept (the next
// reader tries again) and the ".par" file is untouched; the caller reports it.
[[nodiscard]] bool ImporterEntreeXml(std::string_view cheminPar, std::string* err);

// Makes ExporterXml the XML mirror of the error report (InstallerMiroirXml),
// so that "Erreurs.xml" follows every write of "Erreurs.par" when FluxXML is
// on. Called once by the start-up; harmless when called again.
void InstallerEchangesXml();

}  // namespace qv

#endif  // QUORVANE_EXCHANGE_XML_H_
