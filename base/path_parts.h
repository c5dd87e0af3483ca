// The parts of a Linux path, the same everywhere: the folder a file is in, and its name.
#pragma once
#include <string>
#include <string_view>

// The folder of a path: "." for a bare name, "/" for a name in the root ("a/b" is "a").
inline std::string folderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// The last name of a path: what follows its last slash, or the whole of a bare name.
inline std::string lastNameOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
