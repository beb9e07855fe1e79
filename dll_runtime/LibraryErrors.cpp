// LibraryErrors.cpp - how the C++ library reports its errors inside the shipped DLL.
//
// libstdc++ raises its errors through the std::__throw_* functions of one
// object, which builds each error as a std::logic_error or runtime_error
// holding a reference-counted string: that object drags in a second string
// implementation, a formatter and std::random_device, about 55 KB of a DLL
// that needs none of them. These definitions, found before the library's,
// throw the same kind of failure without them. Memory exhaustion stays
// std::bad_alloc ("Phase abandoned: out of memory."); every other library
// error becomes a LibraryError, which the phase entry point contains like
// any other failure ("Phase abandoned: internal error."). The hook catches
// no library error by its type, so nothing else sees the difference.
#include <exception>
#include <new>
#include <typeinfo>

namespace {

// A library error with its message, which is a literal of the library.
class LibraryError : public std::exception {
public:
    explicit LibraryError(const char* message) noexcept : message_(message != nullptr ? message : "library error") {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;
};

[[noreturn]] void Raise(const char* message) { throw LibraryError(message); }

}  // namespace

namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_logic_error(const char* message) { Raise(message); }
void __throw_domain_error(const char* message) { Raise(message); }
void __throw_invalid_argument(const char* message) { Raise(message); }
void __throw_length_error(const char* message) { Raise(message); }
void __throw_out_of_range(const char* message) { Raise(message); }
void __throw_out_of_range_fmt(const char* format, ...) { Raise(format); }
void __throw_runtime_error(const char* message) { Raise(message); }
void __throw_range_error(const char* message) { Raise(message); }
void __throw_overflow_error(const char* message) { Raise(message); }
void __throw_underflow_error(const char* message) { Raise(message); }
void __throw_ios_failure(const char* message) { Raise(message); }
void __throw_ios_failure(const char* message, int) { Raise(message); }
void __throw_system_error(int) { Raise("system error"); }
void __throw_future_error(int) { Raise("future error"); }
void __throw_bad_function_call() { Raise("bad function call"); }

}  // namespace std
