// tampon_texte.h - the text form of group-and-field buffers.
//
// Card images, invoices and answers kept as test fixtures and simulated card
// data are written in this form, so they stay readable and diffable; the tool
// qvtampon converts both ways. The text is UTF-8; field bytes are
// Windows-1252 and are written as their UTF-8 characters where they are
// printable, as escapes otherwise, so every buffer, even a malformed one,
// comes back byte for byte.
//
// Grammar (one group per line):
//   fichier  := ligne*
//   ligne    := blanc* [groupe | brut] blanc* [commentaire] fin-de-ligne
//   groupe   := ident blanc* ":" (blanc* champ)*     identifier 0 to 65535, in decimal
//   brut     := "!" (blanc* champ)*                   bytes copied as they are
//   champ    := '"' (caractere | echappement)* '"'
//   echappement := "\\" | "\"" | "\x" hex hex         any byte
//   commentaire := "#" anything up to the end of the line
//   blanc    := space or tab; a CR before the line feed is ignored
// A caractere is any UTF-8 character with a Windows-1252 form other than '"',
// '\' and the control characters (write those as escapes). A group line gives
// the group with each field's length in the shortest encoding. The writer uses
// raw lines only for bytes that are not a well formed group in the shortest
// encodings, so what it writes reads back as the same bytes.
//
// Example:
//   # CPS answer: professional and situation
//   0001: "1" "0"
//   0003: "10" "A" "Dr Dupont" "\x00\x01"
#ifndef QUORVANE_SESAM_TAMPON_TEXTE_H_
#define QUORVANE_SESAM_TAMPON_TEXTE_H_

#include <string>
#include <string_view>

namespace qv {

// The text of buffer |tampon|: one line per group ("%4.4d: " and its fields
// as quoted strings), "!" lines for bytes that are not a well formed group.
std::string TamponVersTexte(std::string_view tampon);

// Parses |texte| into *tampon (replaced). False with *err ("ligne N : ...")
// on the first fault; *tampon then holds the groups before that line.
bool TexteVersTampon(std::string_view texte, std::string* tampon, std::string* err = nullptr);

}  // namespace qv

#endif  // QUORVANE_SESAM_TAMPON_TEXTE_H_
