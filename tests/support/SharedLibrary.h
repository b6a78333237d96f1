#pragma once

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

// A shared library loaded the way a host loads a plugin: resolved at once, its symbols kept to
// itself. When it goes it is closed, if Close() was not called, and the test fails if the
// system does not release it.
class SharedLibrary {
public:
    explicit SharedLibrary(const std::string& path) {
#if defined(_WIN32)
        handle = LoadLibraryA(path.c_str());
#else
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (handle == nullptr) {
            error = LastError();
        }
    }
    ~SharedLibrary() {
        if (handle != nullptr) {
            EXPECT_TRUE(Close()) << error;
        }
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return handle != nullptr; }
    // Why the library could not be loaded or closed.
    const std::string& Error() const { return error; }

    void* Symbol(const std::string& name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(handle, name.c_str()));
#else
        return dlsym(handle, name.c_str());
#endif
    }

    // Whether the system released the library; false also when it was not loaded.
    bool Close() {
        if (handle == nullptr) {
            return false;
        }
#if defined(_WIN32)
        const bool closed = FreeLibrary(handle) != 0;
#else
        const bool closed = dlclose(handle) == 0;
#endif
        handle = nullptr;
        if (!closed) {
            error = LastError();
        }
        return closed;
    }

private:
    static std::string LastError() {
#if defined(_WIN32)
        return "Windows error " + std::to_string(GetLastError());
#else
        return dlerror();
#endif
    }

#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    std::string error;
};
