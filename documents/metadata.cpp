#include "metadata.h"

#include <stdexcept>

namespace tamsel::documents {

nlohmann::ordered_json get_metadata(const std::string&) {
    throw std::runtime_error("La lecture des métadonnées n'est pas encore disponible");
}

std::string set_metadata(const std::string&, const nlohmann::ordered_json&) {
    throw std::runtime_error("La modification des métadonnées n'est pas encore disponible");
}

}  // namespace tamsel::documents
