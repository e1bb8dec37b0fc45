#pragma once
// What both command-line tools do with the files they write and the texts they print.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tamsel::tools {

// The file that `path` names once its symbolic links are followed: a result goes there, so that
// a link stays a link and the file it points at is the one brought up to date.
std::filesystem::path real_target(const std::filesystem::path& path);

// The permissions a result written at `target` gets: those of the file already there, or for a
// new file 0666 less the user's umask.
mode_t result_mode(const std::filesystem::path& target);

// `bytes` written at `path` (through its links, with result_mode) by way of a temporary file
// beside it and a rename: never a half-written file. Throws a French message on failure.
void write_result(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` onto `to` (through its links), giving it result_mode first. Throws a French
// message on failure.
void move_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

// French words for the system error `code` (an errno value).
std::string system_error_text(int code);

// `text` as it can safely reach a terminal: control characters (C0 but the line feed, DEL, C1)
// as \u00XX and bytes that are not UTF-8 as \xXX, so that no byte from a file can move the
// cursor, retitle the window or recolour it.
std::string printable(std::string_view text);

}  // namespace tamsel::tools
