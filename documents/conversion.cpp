#include "conversion.h"

#include <stdexcept>

namespace tamsel {

bool HAS_PANDOC = false;

namespace documents {

ConvertedDocument convert_pdf(const std::string&, const std::string&, const std::string&) {
    throw std::runtime_error("La conversion n'est pas encore disponible");
}

}  // namespace documents
}  // namespace tamsel
