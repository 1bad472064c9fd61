// pair_ipc - a running copy for the inter-process message tests.
//
//   pair_ipc CLASS [--wait-stdin]
//
// Runs a poll loop with one main window, attaches it and claims CLASS (after
// standard input reaches end of file with --wait-stdin, so several copies can
// be released at once). Prints "won <hwnd>", "running" (exit 3) or
// "error <detail>" (exit 4) on the first line, then "report <line>" for each
// report of the inter-process layer. The main window answers:
//   1124  wParam + lParam
//   WM_SETTEXT  keeps the text; answers its length
//   1029  byte wParam of the kept text, 0 past the end
//   WM_COPYDATA  keeps the block; answers signature(dwData, bytes)
//   1027  registers the return window (lParam) and message (wParam)
//   1126  ends an "interaction": posts the return message with lParam the
//         first byte of the kept text, then sends the kept block as
//         WM_COPYDATA (dwData 4096) to the return window; answers
//         (post succeeded) + 2 * (answer to the WM_COPYDATA)
//   1130  sleeps wParam milliseconds without serving anything; answers 1
//   1136  posts the return message (lParam the first byte of the kept text),
//         then ends the process at once, as a crash right after it would
//   1132  (posted) counts the post and keeps its lParam
//   1133  the number of 1132 posts;  1134  the lParam of the last one
//   WM_CLOSE  ends the loop
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/boucle.h"
#include "platform/ipc.h"

namespace {

// FNV-1a over the 8 bytes of dwData (little-endian) then the block; the test
// computes the same.
int64_t signature(uint64_t dw, const char* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  auto ajouter = [&h](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  for (int i = 0; i < 8; ++i) ajouter(static_cast<unsigned char>(dw >> (8 * i)));
  for (size_t i = 0; i < n; ++i) ajouter(static_cast<unsigned char>(p[i]));
  return static_cast<int64_t>(h >> 1);
}

void ligne(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

struct Etat {
  std::string texte;
  uint64_t dw = 0;
  std::string bloc;
  plat::HWND retour = 0;
  uint32_t msgRetour = 0;
  int postes = 0;
  plat::LPARAM dernierL = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pair_ipc CLASS [--wait-stdin]\n");
    return 2;
  }
  std::string classe = argv[1];
  bool attendre = argc > 2 && std::strcmp(argv[2], "--wait-stdin") == 0;

  plat::ipc::fixerRapport([](const std::string& l) { ligne("report " + l); });
  std::unique_ptr<plat::BoucleMessages> boucle = plat::nouvelleBouclePoll();
  plat::fixerBoucle(boucle.get());
  plat::BoucleMessages& b = *boucle;
  std::string err;
  std::unique_ptr<plat::HoteIpc> hote = plat::HoteIpc::rattacher(b, &err);
  if (!hote) {
    ligne("error " + err);
    return 4;
  }

  Etat e;
  plat::HWND principale = b.creerFenetre(
      [&](plat::HWND, uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
        switch (msg) {
          case 1124:
            return static_cast<plat::LRESULT>(w) + l;
          case plat::WM_SETTEXT:
            e.texte = l != 0 ? reinterpret_cast<const char*>(l) : "";
            return static_cast<plat::LRESULT>(e.texte.size());
          case 1029:
            return w < e.texte.size() ? static_cast<unsigned char>(e.texte[w]) : 0;
          case plat::WM_COPYDATA: {
            const auto* cds = reinterpret_cast<const plat::COPYDATASTRUCT*>(l);
            e.dw = cds->dwData;
            e.bloc.assign(static_cast<const char*>(cds->lpData), cds->cbData);
            return signature(e.dw, e.bloc.data(), e.bloc.size());
          }
          case 1027:
            e.retour = static_cast<plat::HWND>(l);
            e.msgRetour = static_cast<uint32_t>(w);
            return 0;
          case 1126: {
            plat::LPARAM premier = e.texte.empty() ? 0 : static_cast<unsigned char>(e.texte[0]);
            bool poste = b.poster(e.retour, e.msgRetour, 0, premier);
            plat::COPYDATASTRUCT cds{4096, static_cast<uint32_t>(e.bloc.size()), e.bloc.data()};
            plat::LRESULT r =
                b.envoyer(e.retour, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&cds));
            return (poste ? 1 : 0) + 2 * r;
          }
          case 1130:
            std::this_thread::sleep_for(std::chrono::milliseconds(w));
            return 1;
          case 1136:
            b.poster(e.retour, e.msgRetour, 0,
                     e.texte.empty() ? 0 : static_cast<unsigned char>(e.texte[0]));
            _exit(0);
          case 1132:
            ++e.postes;
            e.dernierL = l;
            return 0;
          case 1133:
            return e.postes;
          case 1134:
            return e.dernierL;
          case plat::WM_CLOSE:
            b.posterFin(0);
            return 0;
          default:
            return 0;
        }
      });

  if (attendre) {
    char c;
    while (read(0, &c, 1) > 0) {
    }
  }
  std::unique_ptr<plat::RevendicationClasse> revendication;
  switch (hote->revendiquer(classe, principale, &revendication, &err)) {
    case plat::HoteIpc::Revendication::Gagnee:
      ligne("won " + std::to_string(principale));
      break;
    case plat::HoteIpc::Revendication::DejaLancee:
      ligne("running");
      return 3;
    case plat::HoteIpc::Revendication::Erreur:
      ligne("error " + err);
      return 4;
  }
  int code = b.tourner();
  revendication.reset();
  hote.reset();
  return code;
}
