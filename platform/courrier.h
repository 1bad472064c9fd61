// courrier.h - mail on the network: SMTP to send, POP3 to receive.
//
// Stands in for the Windows Sockets dialogue of the mail client and the
// kits' mail transport. Both go through libcurl, which speaks the protocols
// (dot-stuffing, STARTTLS, authentication) and checks every reply: a reply
// code the protocol does not expect ends the exchange as a failure, never as
// a success. libcurl is loaded on the first exchange, so no program links it;
// without it every exchange fails with a text naming it.
//
// Guarantees:
// - Every exchange is bounded: connecting by |delaiConnexionMs|, and the
//   whole exchange ends in failure when no byte moves for |delaiMs| (a
//   silent server never hangs the caller).
// - Passwords go to the server only: they are never part of an error text.
// - With |tls| the session is encrypted (STARTTLS required, or TLS from the
//   start on the protocols' implicit-TLS ports 465 and 995) and the server's
//   certificate is checked against the system's authorities.
// - A POP3 message is deleted only after the caller said it is kept safe.
#ifndef QUORVANE_PLATFORM_COURRIER_H_
#define QUORVANE_PLATFORM_COURRIER_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// One mail server and its account.
struct CompteCourrier {
  std::string serveur;      // host name or address
  int port = 0;             // 0: the protocol's standard port
  bool tls = false;         // encrypted session (see above)
  std::string identifiant;  // empty: no authentication
  std::string motDePasse;   // never traced
  int delaiConnexionMs = 15000;
  int delaiMs = 60000;  // longest time without progress
};

// What a failed exchange leaves.
struct ErreurCourrier {
  int code = 0;               // the server's last reply code (SMTP 550, ...), 0 when none came
  bool connexion = false;     // the server could not be reached or resolved
  bool delai = false;         // the exchange ran out of time
  bool bibliotheque = false;  // libcurl could not be loaded: texte names it
  bool chiffrement = false;   // the encrypted session could not be had (no STARTTLS, or it failed)
  std::string texte;          // what went wrong, for the journal
};

// Sends |message| (RFC 5322 bytes with CRLF line ends) from |expediteur| to
// |destinataires| over SMTP. False with *err on any failure.
bool envoyerSmtp(const CompteCourrier& compte, std::string_view expediteur,
                 const std::vector<std::string>& destinataires, std::string_view message,
                 ErreurCourrier* err);

// Reads every message of the POP3 mailbox in order and hands each one to
// |garder|; a message is deleted from the mailbox only when |garder| returned
// true. False with *err when the session fails (messages already kept and
// deleted stay so; the others stay in the mailbox). *lus counts the messages
// kept.
bool releverPop3(const CompteCourrier& compte,
                 const std::function<bool(std::string_view message)>& garder, int* lus,
                 ErreurCourrier* err);

// Test seam: the file loaded as libcurl from now on (its own name when
// empty); the next exchange loads anew. Not while another thread mails.
void fixerNomLibCurl(std::string nom);

// The date of now for a "Date:" header: "Tue, 02 Jan 2026 10:30:00 +0100".
std::string dateCourrier();

}  // namespace plat

#endif  // QUORVANE_PLATFORM_COURRIER_H_
