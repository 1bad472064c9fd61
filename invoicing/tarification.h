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

#include "sesam/tampon.h"

namespace qv {

class Tarification {
 public:
  virtual ~Tarification() = default;
  // The act rules check of act |acte| whose detail group is |detail|: true
  // accepts; false refuses with *message.
  virtual bool verifierActe(const TamponSsv& facture, int acte, uint16_t detail,
                            std::string* message) = 0;
  // Prices act |acte|: writes its base, rate and AMO amount into its detail
  // group. False with *message when it cannot (the buffer then unchanged).
  virtual bool tarifierActe(TamponSsv& facture, int acte, uint16_t detail,
                            std::string* message) = 0;
};

// The interface in use: the default unless one was installed.
Tarification& TarificationCourante();
// Installs |t| (not owned); nullptr restores the default.
void InstallerTarification(Tarification* t);

}  // namespace qv

#endif  // QUORVANE_INVOICING_TARIFICATION_H_
