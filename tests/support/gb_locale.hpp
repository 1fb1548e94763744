// A GB2312 locale for tests that run a program under one: built with
// localedef from the C locale's source and the GB2312 character map
// (Debian's locales package), into a folder of the test's own.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace pagerid::test {

// The locale's name under LOCPATH=dir.
inline constexpr const char* gb_locale_name = "C.GB2312";

// Builds the locale in dir; false with why when it cannot.
bool make_gb_locale(const std::filesystem::path& dir, std::string& why);

// The environment entries that run a program under it (for run_pagerid).
std::vector<std::string> gb_locale_env(const std::filesystem::path& dir);

}  // namespace pagerid::test
