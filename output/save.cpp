#include "save.h"

namespace tamsel::output {

bool save_file(const std::string&, const std::string&) { return false; }

bool overwrite_file(const std::string&, const std::string&) { return false; }

}  // namespace tamsel::output
