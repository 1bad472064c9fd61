// tarification.h - the rules check and the pricing of the acts, behind one
// interface: the invoice building calls them for every act and knows nothing
// of the rules or the prices themselves.
//
// The default accepts every act and prices it from its fees: the base and
// the AMO amount are the fees, the rate 100.
#ifndef QUORVANE_INVOICING_TARIFICATION_H_
#define QUORVANE_INVOICING_TARIFICATION_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sesam/tampon.h"

namespace qv {

class Tarification {
 public:
  virtual ~Tarification() = default;
  // The act rules check of act |acte| whose detail group is |detail|: true
  // accepts; false refuses with *message, every message of the check having
  // been shown or reported by the check itself. The check adds nothing to the
  // invoice but the act's records (rules forced, warnings with a
  // consequence).
  virtual bool verifierActe(TamponSsv& facture, int acte, uint16_t detail,
                            std::string* message) = 0;
  // Prices act |acte|: writes its base, rate and AMO amount into its detail
  // group. False with *message when it cannot (the buffer then unchanged),
  // and *titre (when given) the refusal's own title ("" : none of its own).
  virtual bool tarifierActe(TamponSsv& facture, int acte, uint16_t detail, std::string* message,
                            std::string* titre = nullptr) = 0;
  // After every act is priced at closing: the adjustments of the AMO
  // amounts between acts. Warnings (message, title) go to *avertissements.
  // False with *message when it cannot (the buffer then unchanged).
  virtual bool ajusterMontants(TamponSsv&,
                               std::vector<std::pair<std::string, std::string>>* avertissements,
                               std::string* message) {
    (void)avertissements;
    (void)message;
    return true;
  }
};

// The interface in use: the default unless one was installed.
Tarification& TarificationCourante();
// Installs |t| (not owned); nullptr restores the default.
void InstallerTarification(Tarification* t);

}  // namespace qv

#endif  // QUORVANE_INVOICING_TARIFICATION_H_
