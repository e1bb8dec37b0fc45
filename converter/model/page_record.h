#pragma once
// A page model as bytes and back, to set it aside while the other pages are read.

#include <string>
#include <string_view>

#include "converter/model/page.h"

namespace tamsel::converter {

std::string page_record(const PageModel& page);
// The page `page_record` was given; throws std::runtime_error for bytes it did not make.
PageModel page_of_record(std::string_view record);

}  // namespace tamsel::converter
