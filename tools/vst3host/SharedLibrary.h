// Loads a shared library the way the platform's hosts do: dlopen on Linux, LoadLibraryW on Windows.
#pragma once

#include <string>

namespace duvant::host {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { Close(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // path is UTF-8. On failure returns false and describes why in error.
    bool Open(const std::string& path, std::string& error);
    void* Symbol(const char* name) const;
    void* Handle() const { return handle_; }
    void Close();

private:
    void* handle_ = nullptr;
};

}  // namespace duvant::host
