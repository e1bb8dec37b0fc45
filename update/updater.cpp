#include "updater.h"

#include <stdexcept>

namespace tamsel::update {

void download_and_update() {
    throw std::runtime_error("La mise à jour n'est pas encore disponible");
}

}  // namespace tamsel::update
