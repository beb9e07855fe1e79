// Owned.h - owners of Win32 objects (handles, searches, views, keys, libraries), each let go on every way out of its
// scope.
//
// Each owner type is one line: the value that owns nothing is part of the
// type (CreateFileW fails with INVALID_HANDLE_VALUE, CreateFileMappingW with
// null), and so is the call that lets the object go. The verbs are those of
// std::unique_ptr: get(), release(), reset(), explicit operator bool.
// A function of the hook library that holds an owner across Win32 calls is
// noexcept: those calls throw nothing, and without it the compiler keeps a
// second way out that closes the object again, which the shipped DLL has no
// room for.
#pragma once

#include <string>

#include "windows/WindowsSupport.h"

namespace platform::windows {

// Owns one object of `Kind`: Kind::None() is the value that owns nothing,
// Kind::Close(value) lets the object go.
template <typename Kind>
class Owned {
public:
    using Value = decltype(Kind::None());

    Owned() = default;
    explicit Owned(Value value) : value_(value) {}
    Owned(Owned&& other) noexcept : value_(other.release()) {}
    Owned& operator=(Owned&& other) noexcept {
        reset(other.release());
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    Value get() const { return value_; }
    Value release() {
        const Value value = value_;
        value_ = Kind::None();
        return value;
    }
    void reset(Value value = Kind::None()) {
        if (value_ != Kind::None()) Kind::Close(value_);
        value_ = value;
    }
    explicit operator bool() const { return value_ != Kind::None(); }

private:
    Value value_ = Kind::None();
};

// clang-format off
struct HandleKind { static HANDLE None() { return nullptr; } static void Close(HANDLE handle) { CloseHandle(handle); } };
struct FileKind { static HANDLE None() { return INVALID_HANDLE_VALUE; } static void Close(HANDLE file) { CloseHandle(file); } };
struct SearchKind { static HANDLE None() { return INVALID_HANDLE_VALUE; } static void Close(HANDLE search) { FindClose(search); } };
struct ViewKind { static void* None() { return nullptr; } static void Close(void* view) { UnmapViewOfFile(view); } };
struct KeyKind { static HKEY None() { return nullptr; } static void Close(HKEY key) { RegCloseKey(key); } };
struct LibraryKind { static HMODULE None() { return nullptr; } static void Close(HMODULE library) { FreeLibrary(library); } };
// clang-format on

using UniqueHandle = Owned<HandleKind>;    // a handle whose failure is null: a section, a process, a thread, an event
using UniqueFile = Owned<FileKind>;        // CreateFileW's, and a snapshot's: INVALID_HANDLE_VALUE is none
using UniqueFind = Owned<SearchKind>;      // FindFirstFileW's search
using UniqueView = Owned<ViewKind>;        // MapViewOfFile's view
using UniqueKey = Owned<KeyKind>;          // RegOpenKeyExW's and RegCreateKeyExW's key
using UniqueLibrary = Owned<LibraryKind>;  // LoadLibraryExW's module

// char16_t text as the wide calls take it: the same UTF-16 units, WCHAR text.
inline const wchar_t* W(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline const wchar_t* W(const std::u16string& text) { return W(text.c_str()); }

}  // namespace platform::windows
