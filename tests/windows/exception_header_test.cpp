// exception_header_test.cpp - the room the shipped DLL leaves in front of a thrown object is the C++ runtime's own
// header.
//
// The DLL allocates its exceptions itself (dll_runtime/ExceptionMemory.cpp) and the
// runtime finds each exception's header at a fixed distance in front of the
// thrown object; a header of the wrong size would corrupt every exception.
// This program uses the runtime's own allocation and asks the runtime where
// it puts the header.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

#include "ExceptionHeader.h"

namespace {

TEST(ExceptionHeader, IsTheRuntimesOwnSize) {
    void* thrown = __cxxabiv1::__cxa_allocate_exception(sizeof(int));
    ASSERT_NE(thrown, nullptr);
    const auto* header =
        __cxxabiv1::__cxa_init_primary_exception(thrown, const_cast<std::type_info*>(&typeid(int)), nullptr);
    const auto distance = reinterpret_cast<uintptr_t>(thrown) - reinterpret_cast<uintptr_t>(header);
    __cxxabiv1::__cxa_free_exception(thrown);
    EXPECT_EQ(distance, sizeof(RefcountedExceptionHeader));
}

}  // namespace
