#pragma once
// What both command-line tools do with the results they write and the texts they print.

#include <filesystem>
#include <string>
#include <string_view>

namespace tamsel::tools {

// The file that `path` names once its symbolic links are followed: a result goes there, so that
// a link stays a link and the file it points at is the one brought up to date.
std::filesystem::path real_target(const std::filesystem::path& path);

// Gives `result`, about to take the place of `target`, the permissions of the file already
// there; a new file keeps those it was made with (0666 less the umask).
void keep_permissions(const std::filesystem::path& target, const std::filesystem::path& result);

// French words for the system error `code` (an errno value).
std::string system_error_text(int code);

// `text` as it can safely reach a terminal: control characters (C0 but the line feed, DEL, C1)
// as \u00XX and bytes that are not UTF-8 as \xXX, so that no byte from a file can move the
// cursor, retitle the window or recolour it.
std::string printable(std::string_view text);

}  // namespace tamsel::tools
