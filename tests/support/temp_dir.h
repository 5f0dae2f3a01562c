// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of its own for a test, removed with everything in it when the test is done.
#ifndef DRAVOSTA_TESTS_SUPPORT_TEMP_DIR_H
#define DRAVOSTA_TESTS_SUPPORT_TEMP_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace dravosta::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = std::filesystem::temp_directory_path() / "dravosta-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        m_path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    std::string str() const { return m_path.string(); }

  private:
    std::filesystem::path m_path;
};

}  // namespace dravosta::test

#endif
