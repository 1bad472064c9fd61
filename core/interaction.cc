#include "core/interaction.h"

namespace qv {

EtatInteraction g_interaction;

void ReinitialiserInteraction() {
  g_interaction = EtatInteraction{};
}

}  // namespace qv
