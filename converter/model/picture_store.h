#pragma once
// The pictures of a document set aside on disk as they are laid out, each once, until the
// package writer copies them into the package.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/model/spill_file.h"

namespace tamsel::converter {

class PictureStore {
  public:
    // The index of the picture kept before with bytes equal to `bytes`; else the next index,
    // that of these bytes kept now.
    size_t keep(std::string_view bytes);
    size_t size() const { return places_.size(); }
    std::string bytes_of(size_t index) { return file_.read(places_[index]); }

  private:
    SpillFile file_;
    std::vector<SpillFile::Place> places_;
    std::unordered_multimap<size_t, size_t> by_hash_;  // the index of each picture's bytes
};

}  // namespace tamsel::converter
