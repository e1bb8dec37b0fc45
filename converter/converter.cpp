#include "converter.h"

#include <stdexcept>

namespace tamsel::converter {

void convert(const std::string&, const std::string&, const ConvertOptions&) {
    throw std::runtime_error("Le moteur de conversion n'est pas encore disponible");
}

}  // namespace tamsel::converter
