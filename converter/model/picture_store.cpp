/*
 * Stores each distinct picture once: the hash only narrows the search, then size and the bytes
 * read back from disk decide, so colliding hashes still get separate indexes.
 */
#include "converter/model/picture_store.h"

#include <functional>

namespace tamsel::converter {

size_t PictureStore::keep(std::string_view bytes) {
    const size_t hash = std::hash<std::string_view>{}(bytes);
    auto [from, to] = by_hash_.equal_range(hash);
    for (auto it = from; it != to; ++it)
        if (places_[it->second].size == bytes.size() && file_.read(places_[it->second]) == bytes)
            return it->second;
    places_.push_back(file_.append(bytes));
    by_hash_.emplace(hash, places_.size() - 1);
    return places_.size() - 1;
}

}  // namespace tamsel::converter
