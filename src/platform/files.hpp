// The system's data files, opened by bare name in the current directory.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace pagerid {

struct file_closer {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

class file_store {
public:
    // Read-only data files (the font) are also looked for in these folders
    // when the current directory has none.
    explicit file_store(std::vector<std::string> fallback_dirs = {});
    file_ptr open(const std::string& name, const char* mode) const;
    const std::vector<std::string>& fallback_dirs() const { return dirs_; }

private:
    std::vector<std::string> dirs_;
};

}  // namespace pagerid
