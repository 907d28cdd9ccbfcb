/*
 * Registers the ad options first, then those of the services.
 */
#include "runtime/sim/SimOptions.h"

namespace rt::sim {

void registerOptions() {
    registerAdOptions();
    registerServiceOptions();
}

}  // namespace rt::sim
