// trame.h - the framing of the TCP line protocol.
//
// A request is every byte received since the previous one, ended by
// "\r\n.\r\n", which is removed. The terminator may arrive split over any
// number of receives, and one receive may hold several requests. A request
// that grows past its cap without a terminator is reported once as too long;
// its bytes are dropped up to the next terminator, so the client's next
// request is read cleanly.
#ifndef QUORVANE_REMOTE_TRAME_H_
#define QUORVANE_REMOTE_TRAME_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::string_view kFinTrame = "\r\n.\r\n";

// The words the server itself reads before any other: the secret a
// connection gives first, and the registration of a reader station, which
// is served beside the client.
inline constexpr std::string_view kMotSecret = "SECRET";
inline constexpr std::string_view kMotLecteur = "READER";

struct ElementTrame {
  enum Genre { Requete, TropLongue } genre = Requete;
  std::string requete;  // without its terminator (Requete only)
};

class DecoupeurRequetes {
 public:
  // |max|: the largest request accepted, terminator excluded.
  explicit DecoupeurRequetes(std::size_t max) : max_(max) {}

  // Appends |octets|; the requests they complete, and a TropLongue when the
  // request in progress passes the cap, go to |sortie| in arrival order.
  void ajouter(std::string_view octets, std::vector<ElementTrame>* sortie);

  // Changes the cap of the requests still to come (a connection that becomes
  // the client gets the large one).
  void fixerMax(std::size_t max) { max_ = max; }
  // Bytes of the request in progress.
  std::size_t enCours() const { return tampon_.size(); }
  // Bytes held for the request in progress, reserve included.
  std::size_t memoire() const { return tampon_.capacity(); }
  // True while the rest of a too long request is being dropped.
  bool enRejet() const { return rejet_; }

 private:
  std::size_t max_;
  std::string tampon_;       // the request in progress (or, while rejecting, its last 4 bytes)
  std::size_t examine_ = 0;  // bytes of tampon_ known to hold no terminator start
  bool rejet_ = false;
};

// A request split into its command word and its arguments.
struct RequeteAnalysee {
  bool syntaxe = false;    // false: no "://" in the request
  std::string mot;         // before the first "://"
  std::string_view reste;  // after it (points into the request)
};
RequeteAnalysee AnalyserRequeteTcp(std::string_view requete);

// The first |n| arguments separated by "/" of |reste|; the last one takes
// everything after the (n-1)th "/" (data, or a value with "/" in it). False
// when fewer than |n| - 1 "/" are there.
bool Arguments(std::string_view reste, std::size_t n, std::vector<std::string_view>* out);
// A last argument that is cut: anything from its first "/" on is ignored.
std::string_view Coupe(std::string_view argument);

// The answer frames. A payload that holds the terminator would end the
// client's frame early: PeutEncadrer says whether it can be carried.
bool PeutEncadrer(std::string_view donnees);
std::string ReponseOk();
std::string ReponseOk(std::string_view donnees);
std::string ReponseKo(std::string_view raison);

// The unsolicited update: "UPDATE://", each line followed by "\n", the
// terminator; built within kMiseAJourMax bytes of whole lines, a last line
// saying how many were left out. Carriage returns are dropped from the lines
// so the terminator can only be the frame's own. Empty when there is no line
// to send.
inline constexpr std::size_t kMiseAJourMax = 128 * 1024;
std::string TrameMiseAJour(const std::vector<std::string>& lignes);

}  // namespace qv

#endif  // QUORVANE_REMOTE_TRAME_H_
